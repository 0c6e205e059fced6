// What the end-to-end tests of kvo-check share: the program run to its end with a bound, the
// verdicts read back from its report, and the JUnit and JSON files read back by real parsers.
#pragma once

#include "test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace check_test {

using namespace kvo_test;

inline const std::string check_program = KVO_CHECK_PATH;

/// Waits for a started kvo-check to end, at most `deadline`; false when it did not.
bool finish(child_process& check, milliseconds deadline);

/// Each rule's verdict ("pass", "FAIL", "not run") from the report on stdout, by its name.
std::map<std::string, std::string> verdicts_of(const std::string& report);

/// The report's last line (the totals), or "" without one.
std::string totals_of(const std::string& report);

/// Why Python cannot read the report files back here (xml.etree, json), or "" when it can.
std::string python_missing();

/// Runs the Python `script` with the file's `path` in the environment as REPORT, and gives what it
/// printed as NAME=VALUE lines, by name. Empty, with Python's words in `*problem`, when the script
/// fails: a file that does not parse above all.
std::map<std::string, std::string> python_read(const std::string& script, const std::string& path,
                                               std::string* problem);

/// The whole file at `path`, "" when it cannot be read.
std::string read_file(const std::string& path);

/// Why the page cannot be checked here (tidy, xmllint or Debian's python3 with html5lib missing),
/// or "".
std::string page_checkers_missing();

/// What is wrong with the HTML page at `path`, one line each: tidy's errors and warnings, the
/// first error of html5lib's strict parse, and each inline SVG that xmllint does not read as XML;
/// "" for a sound page.
std::string page_problems(const std::string& path);

/// Why Chromium cannot open a page here, or "".
std::string chromium_missing();

/// What headless Chromium finds wrong when it opens the page at `path` with the profile directory
/// `profile` (one of its own): console messages, a load that failed, a DOM without the pictures or
/// the page's end, a status that is not 0 (as after its 120 s bound); "" for none.
std::string chromium_problems(const std::string& path, const std::string& profile);

/// Each testcase's verdict in the JUnit file at `path` as xml.etree reads it: "pass", "FAIL" (a
/// failure element), "ERROR" (an error element) or "not run" (skipped), by name; with
/// "NAME.properties" the number of its properties, "NAME.message" the message of its failure,
/// error or skip, and "suite.tests", "suite.failures", "suite.errors", "suite.skipped" the
/// testsuite's counts. Empty when the file does not parse.
std::map<std::string, std::string> junit_verdicts(const std::string& path, std::string* problem);

/// Why junitparser cannot read the JUnit file back here, or "" when it can.
std::string junitparser_missing();

/// The JUnit file at `path` as junitparser reads it: "cases", the number of testcases, and
/// "NAME.message" the message of each case's failure, error or skip. Empty when it cannot.
std::map<std::string, std::string> junitparser_verdicts(const std::string& path, std::string* problem);

/// The same from the JSON file at `path` as Python's json reads it: each rule's verdict in the
/// words above, "NAME.detail", "NAME.samples" (how many), the "error" (or "null"), the counts
/// "passed", "failed" and "not_run", and "faults", their kinds in order.
std::map<std::string, std::string> json_verdicts(const std::string& path, std::string* problem);

/// Both report files as Python reads them back, beside the report on stdout.
struct reports_read {
    std::string python_missing;  ///< why Python cannot read them here (the test then skips), or ""
    std::string disagreement;    ///< the first file that does not parse or rule that differs, or ""
    std::map<std::string, std::string> xml;   ///< as junit_verdicts gives it
    std::map<std::string, std::string> json;  ///< as json_verdicts gives it
};

/// Reads both files back and holds each rule's verdict in both to the one `report` gives it.
reports_read read_reports(const std::string& junit, const std::string& json, const std::string& report);

}  // namespace check_test

/// In a test: the page at `path` valid as HTML5 and each of its pictures as XML; the test skipped
/// where that cannot be checked (its other checks done by then).
#define EXPECT_SOUND_PAGE(path)                                                                                   \
    do {                                                                                                          \
        const std::string missing = check_test::page_checkers_missing();                                                   \
        if (!missing.empty()) {                                                                                   \
            GTEST_SKIP() << missing;                                                                              \
        }                                                                                                         \
        EXPECT_EQ(check_test::page_problems(path), "") << check_test::read_file(path);                                                 \
    } while (false)

