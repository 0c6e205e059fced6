// What the end-to-end tests of kvo-check share: the program run to its end with a bound, the
// verdicts read back from its report, and the JUnit file read back by a real XML parser.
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

/// Why Python's xml.etree cannot read a file here, or "" when it can.
std::string python_missing();

/// Each testcase's verdict in the JUnit file at `path` as xml.etree reads it: "pass", "FAIL" (a
/// failure element) or "not run" (skipped), by name; with "properties:N" for a testcase with N
/// properties. Empty when the file does not parse.
std::map<std::string, std::string> junit_verdicts(const std::string& path, std::string* problem);

}  // namespace check_test
