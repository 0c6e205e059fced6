// What the end-to-end tests of kvo-check share: the program run to its end with a bound, the
// verdicts read back from its report, and the JUnit and JSON files read back by real parsers.
#pragma once

#include "test_support.h"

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
/// words above, "NAME.detail", the "error" (or "null"), and the counts "passed", "failed" and
/// "not_run".
std::map<std::string, std::string> json_verdicts(const std::string& path, std::string* problem);

}  // namespace check_test
