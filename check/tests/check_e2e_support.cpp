#include "check_e2e_support.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace check_test {

bool finish(child_process& check, milliseconds deadline)
{
    return wait_exit(check, deadline);
}

std::map<std::string, std::string> verdicts_of(const std::string& report)
{
    std::map<std::string, std::string> verdicts;
    std::istringstream lines(report);
    std::string line;
    while (std::getline(lines, line)) {
        // "pass     bytes        ...": the verdict in 8 columns, the name in the next 12.
        if (line.size() < 22 || line[8] != ' ') {
            continue;
        }
        std::string verdict = line.substr(0, 8);
        verdict.erase(verdict.find_last_not_of(' ') + 1);
        std::string name = line.substr(9, 12);
        name.erase(name.find_last_not_of(' ') + 1);
        if (verdict == "pass" || verdict == "FAIL" || verdict == "not run") {
            verdicts[name] = verdict;
        }
    }
    return verdicts;
}

std::string totals_of(const std::string& report)
{
    const std::size_t end = report.find_last_not_of('\n');
    if (end == std::string::npos) {
        return "";
    }
    const std::size_t start = report.rfind('\n', end);
    return report.substr(start == std::string::npos ? 0 : start + 1, end + 1 - (start == std::string::npos ? 0 : start + 1));
}

std::string python_missing()
{
    if (std::system("python3 -c 'import xml.etree.ElementTree' >/dev/null 2>&1") != 0) {
        return "python3 with xml.etree is not installed: the JUnit file cannot be read back";
    }
    return "";
}

std::map<std::string, std::string> junit_verdicts(const std::string& path, std::string* problem)
{
    // The path goes in through the environment, not into the script's text.
    const std::string script =
        "import os, xml.etree.ElementTree as ET\n"
        "root = ET.parse(os.environ['JUNIT']).getroot()\n"
        "for case in root.iter('testcase'):\n"
        "    verdict = 'FAIL' if case.find('failure') is not None else "
        "'not run' if case.find('skipped') is not None else 'pass'\n"
        "    print(case.get('name') + '=' + verdict)\n"
        "    print(case.get('name') + '.properties=' + str(len(case.findall('properties/property'))))\n";
    const std::string command = "JUNIT='" + path + "' python3 -c \"$SCRIPT\" 2>&1";
    setenv("SCRIPT", script.c_str(), 1);
    std::map<std::string, std::string> verdicts;
    FILE* const output = popen(command.c_str(), "r");
    if (output == nullptr) {
        *problem = "popen failed";
        return verdicts;
    }
    std::string text;
    char chunk[512];
    std::size_t got = 0;
    while ((got = fread(chunk, 1, sizeof chunk, output)) > 0) {
        text.append(chunk, got);
    }
    const int status = pclose(output);
    if (status != 0) {
        *problem = text;
        return {};
    }
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos) {
            verdicts[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return verdicts;
}

}  // namespace check_test
