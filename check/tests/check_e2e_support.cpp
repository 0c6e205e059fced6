/*
 * Reads kvo-check's outputs back for the tests: the stdout report by its fixed columns, the report
 * files by Python scripts, the page by tidy, html5lib, xmllint and Chromium. The scripts print
 * NAME=VALUE lines, which run_python turns into a map; an empty map stands for a script that
 * failed. read_reports joins these, taking the verdicts on stdout as the measure for both files.
 * Paths reach the child programs through environment variables of the test process, overwritten by
 * each call, so these calls must not run at the same time in several threads. The functions ending
 * in _missing are for asking first whether the tools are there.
 */
#include "check_e2e_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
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
            // A line too short for both columns, or with no blank after the first, is no rule
            // line. The length is tested first, so that line[8] and the substr calls stay inside
            // the string.
            continue;
        }
        std::string verdict = line.substr(0, 8);
        // For "pass    " the last non-blank is at 3, so the erase starts at 4 and leaves "pass".
        // In an all-blank column npos + 1 wraps to 0 and the whole text goes, which the test of
        // the three words then rejects.
        verdict.erase(verdict.find_last_not_of(' ') + 1);
        std::string name = line.substr(9, 12);
        name.erase(name.find_last_not_of(' ') + 1);
        // Other lines of the report can be long enough and have a blank in column 8; the exact
        // words keep them out. A name seen twice keeps its later verdict.
        if (verdict == "pass" || verdict == "FAIL" || verdict == "not run") {
            verdicts[name] = verdict;
        }
    }
    return verdicts;
}

std::string totals_of(const std::string& report)
{
    // Newlines at the end are stepped over, so that the last line with text is found; a report
    // that is empty or all newlines has none.
    const std::size_t end = report.find_last_not_of('\n');
    if (end == std::string::npos) {
        return "";
    }
    const std::size_t start = report.rfind('\n', end);
    // For "a\nb\n" end is 2 and start is 1, so the line begins at 2 and has 3 - 2 = 1 character:
    // "b". With no newline before it the line begins at 0.
    return report.substr(start == std::string::npos ? 0 : start + 1, end + 1 - (start == std::string::npos ? 0 : start + 1));
}

std::string python_missing()
{
    // Importing the modules tests more than the interpreter's presence: a python3 without one of
    // them also exits non-zero.
    if (std::system("python3 -c 'import json, xml.etree.ElementTree' >/dev/null 2>&1") != 0) {
        return "python3 is not installed (scripts/install-deps installs it): the report files cannot be read back";
    }
    return "";
}

namespace {

// Runs `script` under `python` as python_read does.
std::map<std::string, std::string> run_python(const char* python, const std::string& script, const std::string& path,
                                              std::string* problem)
{
    // The path and the script go in through the environment, not into a shell's text.
    setenv("REPORT", path.c_str(), 1);
    setenv("SCRIPT", script.c_str(), 1);
    std::map<std::string, std::string> read;
    // The shell expands "$SCRIPT" inside double quotes to one argument and does not parse the
    // result again, so quotes and dollars in the script reach Python untouched. Error output joins
    // the same pipe, which is how Python's words get into *problem.
    FILE* const output = popen((std::string(python) + " -c \"$SCRIPT\" 2>&1").c_str(), "r");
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
    // The pipe has been read to its end before this, so the child cannot block on a full one. On a
    // non-zero status the lines printed before the failure are dropped too: the caller gets a
    // whole reading or an empty map.
    if (pclose(output) != 0) {
        *problem = text;
        return read;
    }
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // The first '=' divides the line, so a value may hold more of them: "x.detail=a=b" gives
        // "x.detail" the value "a=b". A line without one is passed over, and a repeated name keeps
        // its last value.
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos) {
            read[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return read;
}

// Debian's own Python, which has Debian's html5lib (python3-html5lib) and junitparser
// (python3-junitparser), whatever python3 is first on the PATH.
constexpr const char* debian_python = "/usr/bin/python3";

bool have_program(const char* name)
{
    // The name becomes part of the shell's text unquoted, so it must be a plain word, as the
    // callers' literals are.
    return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace

std::map<std::string, std::string> python_read(const std::string& script, const std::string& path,
                                               std::string* problem)
{
    // *problem is written only on failure; after a success it still holds what the caller had
    // there.
    return run_python("python3", script, path, problem);
}

std::string read_file(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    // A file that cannot be opened gives "", the same as an empty one.
    text << file.rdbuf();
    return text.str();
}

std::string page_checkers_missing()
{
    // timeout is asked for along with the checkers because page_problems runs tidy under it.
    for (const char* tool : {"tidy", "xmllint", "timeout"}) {
        if (!have_program(tool)) {
            return std::string(tool) +
                   " is not installed (scripts/install-deps report installs it): the page cannot be checked";
        }
    }
    // Asked of the same interpreter that page_problems uses: another python3 on the PATH may have
    // different packages.
    if (std::system((std::string(debian_python) + " -c 'import html5lib' >/dev/null 2>&1").c_str()) != 0) {
        return "python3-html5lib is not installed (scripts/install-deps report installs it): the page cannot be "
               "checked";
    }
    return "";
}

std::string page_problems(const std::string& path)
{
    std::string problems;
    // tidy: 0 for a clean page, 1 for warnings, 2 for errors; the first two are as bad here.
    setenv("PAGE", path.c_str(), 1);
    // After 60 seconds timeout ends tidy and exits non-zero itself, so a hang is reported as a
    // problem and does not hold up the test.
    FILE* const tidy = popen("timeout 60 tidy -errors -q \"$PAGE\" 2>&1", "r");
    if (tidy != nullptr) {
        char chunk[512];
        std::size_t got = 0;
        std::string said;
        while ((got = fread(chunk, 1, sizeof chunk, tidy)) > 0) {
            said.append(chunk, got);
        }
        if (pclose(tidy) != 0) {
            problems += "tidy: " + said;
        }
    }
    // A strict HTML5 parse, then each inline SVG on its own as the XML it must be.
    std::string problem;
    // A parse error is printed and not raised, so the pictures are still checked after it. Each
    // xmllint message has its newlines turned to blanks, since a NAME=VALUE entry must fit on one
    // line.
    const auto read = run_python(debian_python,
                                 "import os, re, subprocess, html5lib\n"
                                 "page = open(os.environ['REPORT'], 'rb').read()\n"
                                 "try:\n"
                                 "    html5lib.HTMLParser(strict=True, namespaceHTMLElements=False).parse(page)\n"
                                 "except html5lib.html5parser.ParseError as error:\n"
                                 "    print('html5lib=' + str(error))\n"
                                 "svgs = re.findall(r'<svg\\b.*?</svg>', page.decode('utf-8'), re.S)\n"
                                 "print('svgs=' + str(len(svgs)))\n"
                                 "for number, svg in enumerate(svgs, 1):\n"
                                 "    done = subprocess.run(['xmllint', '--noout', '-'], input=svg.encode(),\n"
                                 "                          capture_output=True, timeout=60)\n"
                                 "    if done.returncode != 0:\n"
                                 "        print('svg' + str(number) + '=' + done.stderr.decode().replace('\\n', ' '))\n",
                                 path, &problem);
    // The script prints the svgs count even when it is 0, so an empty map can only mean that it
    // did not run to its end.
    if (read.empty()) {
        return problems + "python: " + problem;
    }
    for (const auto& [name, said] : read) {
        // svgs is a count and no complaint; any other name is one. A bad second picture comes out
        // as "svg2: " and xmllint's words.
        if (name != "svgs") {
            problems += name + ": " + said + "\n";
        }
    }
    return problems;
}

std::string chromium_missing()
{
    // timeout counts as part of the tool here, because chromium_problems starts Chromium through
    // it.
    if (!have_program("chromium") || !have_program("timeout")) {
        return "chromium is not installed (scripts/install-deps report installs it): the page cannot be opened";
    }
    return "";
}

std::string chromium_problems(const std::string& path, const std::string& profile)
{
    // A profile of its own: two Chromiums on one profile wait for each other.
    setenv("PAGE", ("file://" + path).c_str(), 1);
    setenv("PROFILE", profile.c_str(), 1);
    setenv("SAID", (profile + ".stderr").c_str(), 1);
    FILE* const dom = popen("timeout 120 chromium --headless --no-sandbox --disable-gpu --enable-logging=stderr --v=0 "
                            "--user-data-dir=\"$PROFILE\" --dump-dom \"$PAGE\" 2>\"$SAID\"",
                            "r");
    if (dom == nullptr) {
        return "popen failed";
    }
    std::string text;
    char chunk[4096];
    std::size_t got = 0;
    while ((got = fread(chunk, 1, sizeof chunk, dom)) > 0) {
        text.append(chunk, got);
    }
    // This is the raw wait status, not the exit code: an exit with 1 shows as 256, and timeout's
    // 124 as 31744.
    const int status = pclose(dom);
    std::string problems;
    if (status != 0) {
        problems += "chromium ended with status " + std::to_string(status) + "\n";
    }
    if (text.find("</svg>") == std::string::npos || text.find("</html>") == std::string::npos) {
        problems += "the DOM chromium dumped lacks the pictures or the page's end\n";
    }
    // Read after pclose, when Chromium has ended and its log is complete.
    std::istringstream lines(read_file(profile + ".stderr"));
    std::string line;
    while (std::getline(lines, line)) {
        // The console's messages, and any load that failed or was refused.
        if (line.find(":CONSOLE") != std::string::npos || line.find("net::ERR") != std::string::npos ||
            line.find("Not allowed to load") != std::string::npos) {
            problems += line + "\n";
        }
    }
    return problems;
}

std::map<std::string, std::string> junit_verdicts(const std::string& path, std::string* problem)
{
    // A missing testsuite, count or message raises in the script, so such a file gives the empty
    // map just as one that is not XML does. The counts are read from the first testsuite directly
    // under the root, the cases from anywhere below it.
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
    if (std::system((std::string(debian_python) + " -c 'import junitparser' >/dev/null 2>&1").c_str()) != 0) {
        return "python3-junitparser is not installed (scripts/install-deps installs it)";
    }
    return "";
}

std::map<std::string, std::string> junitparser_verdicts(const std::string& path, std::string* problem)
{
    // The cases line comes last and is printed for 0 cases too, so a readable file without
    // testcases still gives a map that is not empty.
    return run_python(debian_python,
                      "import os, junitparser\n"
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
    // The words table maps the file's verdicts to those of the stdout report, so that the two
    // compare as equal strings; a verdict outside it raises and empties the map. A rule without
    // samples_ms counts 0 samples, and a report without faults gives an empty value.
    return python_read("import json, os\n"
                       "with open(os.environ['REPORT']) as file:\n"
                       "    report = json.load(file)\n"
                       "words = {'pass': 'pass', 'fail': 'FAIL', 'not_run': 'not run'}\n"
                       "for rule in report['rules']:\n"
                       "    print(rule['name'] + '=' + words[rule['verdict']])\n"
                       "    print(rule['name'] + '.detail=' + rule['detail'])\n"
                       "    print(rule['name'] + '.samples=' + str(len(rule.get('samples_ms', []))))\n"
                       "print('error=' + str(report['error'] if report['error'] is not None else 'null'))\n"
                       "for count in ('passed', 'failed', 'not_run'):\n"
                       "    print(count + '=' + str(report[count]))\n"
                       "print('faults=' + ' '.join(fault['kind'] for fault in report.get('faults', [])))\n",
                       path, problem);
}

reports_read read_reports(const std::string& junit, const std::string& json, const std::string& report)
{
    reports_read read;
    // A missing Python is kept apart from disagreement, so that a caller can tell a check that
    // could not be made from one that failed.
    read.python_missing = python_missing();
    if (!read.python_missing.empty()) {
        return read;
    }
    std::string problem;
    read.xml = junit_verdicts(junit, &problem);
    if (read.xml.empty()) {
        read.disagreement = "the JUnit file does not parse: " + problem;
        return read;
    }
    read.json = json_verdicts(json, &problem);
    if (read.json.empty()) {
        read.disagreement = "the JSON file does not parse: " + problem;
        return read;
    }
    // The rules on stdout decide what is looked up. The maps also hold names such as
    // "bytes.detail", which the lookup by the plain rule name leaves alone.
    for (const auto& [rule, verdict] : verdicts_of(report)) {
        const auto in_xml = read.xml.find(rule);
        const auto in_json = read.json.find(rule);
        const std::string xml_verdict = in_xml == read.xml.end() ? "none" : in_xml->second;
        const std::string json_verdict = in_json == read.json.end() ? "none" : in_json->second;
        // A rule absent from a file counts as "none": pass on stdout and in JUnit but absent from
        // JSON gives "bytes: pass on stdout, pass in JUnit, none in JSON". A JUnit error element
        // reads as "ERROR", which verdicts_of never yields, so it disagrees with any verdict. The
        // first disagreement ends the comparison.
        if (xml_verdict != verdict || json_verdict != verdict) {
            read.disagreement = rule + ": " + verdict + " on stdout, " + xml_verdict + " in JUnit, " + json_verdict +
                                " in JSON";
            return read;
        }
    }
    return read;
}

}  // namespace check_test
