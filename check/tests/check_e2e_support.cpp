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
    if (std::system("python3 -c 'import json, xml.etree.ElementTree' >/dev/null 2>&1") != 0) {
        return "python3 is not installed (scripts/install-deps installs it): the report files cannot be read back";
    }
    return "";
}

std::map<std::string, std::string> python_read(const std::string& script, const std::string& path,
                                               std::string* problem)
{
    // The path and the script go in through the environment, not into a shell's text.
    setenv("REPORT", path.c_str(), 1);
    setenv("SCRIPT", script.c_str(), 1);
    std::map<std::string, std::string> read;
    FILE* const output = popen("python3 -c \"$SCRIPT\" 2>&1", "r");
    if (output == nullptr) {
        *problem = "popen failed";
        return read;
    }
    std::string text;
    char chunk[512];
    std::size_t got = 0;
    while ((got = fread(chunk, 1, sizeof chunk, output)) > 0) {
        text.append(chunk, got);
    }
    if (pclose(output) != 0) {
        *problem = text;
        return read;
    }
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos) {
            read[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return read;
}

std::map<std::string, std::string> junit_verdicts(const std::string& path, std::string* problem)
{
    return python_read("import os, xml.etree.ElementTree as ET\n"
                       "root = ET.parse(os.environ['REPORT']).getroot()\n"
                       "suite = root.find('testsuite')\n"
                       "for count in ('tests', 'failures', 'errors', 'skipped'):\n"
                       "    print('suite.' + count + '=' + suite.get(count))\n"
                       "for case in root.iter('testcase'):\n"
                       "    name = case.get('name')\n"
                       "    verdict = 'pass'\n"
                       "    for tag, word in (('failure', 'FAIL'), ('error', 'ERROR'), ('skipped', 'not run')):\n"
                       "        found = case.find(tag)\n"
                       "        if found is not None:\n"
                       "            verdict = word\n"
                       "            print(name + '.message=' + found.get('message'))\n"
                       "    print(name + '=' + verdict)\n"
                       "    print(name + '.properties=' + str(len(case.findall('properties/property'))))\n",
                       path, problem);
}

std::string junitparser_missing()
{
    if (std::system("python3 -c 'import junitparser' >/dev/null 2>&1") != 0) {
        return "python3's junitparser is not installed (scripts/install-deps installs it)";
    }
    return "";
}

std::map<std::string, std::string> junitparser_verdicts(const std::string& path, std::string* problem)
{
    return python_read("import os, junitparser\n"
                       "cases = 0\n"
                       "for suite in junitparser.JUnitXml.fromfile(os.environ['REPORT']):\n"
                       "    for case in suite:\n"
                       "        cases += 1\n"
                       "        for outcome in case.result:\n"
                       "            print(case.name + '.message=' + outcome.message)\n"
                       "print('cases=' + str(cases))\n",
                       path, problem);
}

std::map<std::string, std::string> json_verdicts(const std::string& path, std::string* problem)
{
    return python_read("import json, os\n"
                       "with open(os.environ['REPORT']) as file:\n"
                       "    report = json.load(file)\n"
                       "words = {'pass': 'pass', 'fail': 'FAIL', 'not_run': 'not run'}\n"
                       "for rule in report['rules']:\n"
                       "    print(rule['name'] + '=' + words[rule['verdict']])\n"
                       "    print(rule['name'] + '.detail=' + rule['detail'])\n"
                       "print('error=' + str(report['error'] if report['error'] is not None else 'null'))\n"
                       "for count in ('passed', 'failed', 'not_run'):\n"
                       "    print(count + '=' + str(report[count]))\n",
                       path, problem);
}

}  // namespace check_test
