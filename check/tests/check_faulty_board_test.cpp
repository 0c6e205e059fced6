// kvo-check against a board with one fault: a double played by a child of the test on the
// board's pass (board/), one fault switched on at a time. Each fault fails exactly its rule, and
// a board gone silent leaves the rules after it not run.

#include "check_e2e_support.h"

#include "board_pass.h"
#include "pipe_pair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>
#include <map>
#include <ostream>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace check_test;

namespace {

enum class fault {
    none,
    wrong_reply,     // 'A' answered 'a'
    missing_reply,   // 'A' not answered
    stray_reply,     // '5' answered 'A', a byte of no reply
    two_per_pass,    // two commands answered in one pass when two wait
    event_twice,     // the third LED event sent twice in a row
    long_period,     // '3' blinks every 220 ms
    stray_byte,      // 0x07 after the hundredth command
    no_answer,       // reads every command and says nothing
    silent_midway,   // nothing at all after the 260th command
    flood,           // after the first command, 10000 valid events each pass besides: 1 MB/s
    flood_midway,    // after the 260th command, that flood and no answer
    rare_twice,      // an LED event sent twice every 6 s, the first 12 s after the board's start
    long_pass,       // every pass 3 % long: 10.3 ms, and each period with it
    rare_late,       // every tenth 'h' answered 200 ms late
    rare_drop,       // every ninth LED event not sent, 12 s after the board's start
};

// When the rarely faulty board doubles an event: after its start, and then again after each.
constexpr auto rare_first = std::chrono::seconds(12);
constexpr auto rare_every = std::chrono::seconds(6);

// Commands after which the silent board stops: the first contact and the 255 of the byte
// table answered, and four of the nine of the order rule.
constexpr int silent_after = 260;

// The board's loop of 10 ms passes on the shared pass, paced by a sleep as the simulator's is, with
// `f` in it. Ends at the end of the command pipe (the check has gone).
[[noreturn]] void faulty_board(const std::string& command, const std::string& reply, fault f)
{
    const pipe_pair ends = open_pipe_pair(command.c_str(), reply.c_str());
    if (ends.fault != pipe_fault::none) {
        _exit(100);
    }
    board_state state = board_state_initial;
    int elapsed_ms = 0;
    auto rare_next = std::chrono::steady_clock::now() + rare_first;
    int commands = 0;
    int events = 0;
    int hellos = 0;
    auto late_due = std::chrono::steady_clock::time_point::max();
    char late_reply = 0;
    const auto put = [&](char byte) {
        if (write(ends.write_fd, &byte, 1) != 1) {
            _exit(0);
        }
    };
    for (;;) {
        if (std::chrono::steady_clock::now() >= late_due) {
            put(late_reply);
            late_due = std::chrono::steady_clock::time_point::max();
        }
        const bool midway = (f == fault::silent_midway || f == fault::flood_midway) && commands >= silent_after;
        const bool silent = f == fault::no_answer || midway;
        for (int taken = 0; taken < (f == fault::two_per_pass ? 2 : 1); ++taken) {
            pollfd entry{ends.read_fd, POLLIN, 0};
            if (poll(&entry, 1, 0) <= 0) {
                break;
            }
            unsigned char byte = 0;
            if (read(ends.read_fd, &byte, 1) != 1) {
                _exit(0);
            }
            if (silent) {
                continue;
            }
            ++commands;
            const char right = board_pass_command(&state, true, byte).reply;
            if (f == fault::missing_reply && byte == 'A') {
                continue;
            }
            if (f == fault::rare_late && byte == 'h' && ++hellos % 10 == 0) {
                late_due = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
                late_reply = right;
                continue;
            }
            put(f == fault::wrong_reply && byte == 'A'  ? 'a'
                : f == fault::stray_reply && byte == '5' ? 'A'
                                                         : right);
            if (f == fault::stray_byte && commands == 100) {
                put('\x07');
            }
        }
        if ((f == fault::flood && commands > 0) || (f == fault::flood_midway && midway)) {
            static const auto events = [] {
                std::array<char, 10000> block{};
                for (std::size_t i = 0; i < block.size(); ++i) {
                    block[i] = i % 2 == 0 ? 'o' : 'x';
                }
                return block;
            }();
            if (write(ends.write_fd, events.data(), events.size()) < 0) {
                _exit(0);
            }
        }
        usleep(f == fault::long_period && state.period_ms == 200 ? 11000 : f == fault::long_pass ? 10300 : 10000);
        // A board's 'b', not the simulator's: blinking stops and it serves on.
        const char event = board_pass_timer(&state, &elapsed_ms, board_bye::serve_on);
        const bool quiet = f == fault::no_answer || midway;
        const bool dropped = f == fault::rare_drop && event != 0 && std::chrono::steady_clock::now() >= rare_next &&
                             ++events % 9 == 0;
        if (event != 0 && !quiet && !dropped) {
            put(event);
            if (f == fault::event_twice && ++events == 3) {
                put(event);
            }
            if (f == fault::rare_twice && std::chrono::steady_clock::now() >= rare_next) {
                put(event);
                rare_next += rare_every;
            }
        }
    }
}

struct fault_case {
    const char* name;
    fault f;
    int status;
    std::map<std::string, std::string> verdicts;  // the rules that do not pass
    std::string says;                             // in the failed rule's line
};

const std::vector<std::string> quick_rules{"bytes", "order", "alternation", "period-1", "period-3", "stray"};

// Every quick rule passes but those named.
std::map<std::string, std::string> all_but(std::map<std::string, std::string> others)
{
    std::map<std::string, std::string> verdicts;
    for (const std::string& rule : quick_rules) {
        verdicts[rule] = others.count(rule) != 0 ? others[rule] : "pass";
    }
    return verdicts;
}

const std::vector<fault_case> fault_cases{
    {"None", fault::none, 0, all_but({}), ""},
    {"WrongReply", fault::wrong_reply, 1, all_but({{"bytes", "FAIL"}}), "'A' answered 'a', not 'f'"},
    {"StrayReply", fault::stray_reply, 1, all_but({{"bytes", "FAIL"}, {"stray", "FAIL"}}), "'5' answered 'A', not 'a'"},
    {"MissingReply", fault::missing_reply, 1, all_but({{"bytes", "FAIL"}}), "got no reply"},
    {"TwoPerPass", fault::two_per_pass, 1, all_but({{"order", "FAIL"}}), "answered faster than one per pass"},
    {"EventTwice", fault::event_twice, 1, all_but({{"alternation", "FAIL"}}), "again, after"},
    {"LongPeriod", fault::long_period, 1, all_but({{"period-3", "FAIL"}}), "beyond 5 %"},
    {"StrayByte", fault::stray_byte, 1, all_but({{"stray", "FAIL"}}), "the first '\\x07'"},
    {"NoAnswer", fault::no_answer, 3,
     all_but({{"bytes", "not run"}, {"order", "not run"}, {"alternation", "not run"}, {"period-1", "not run"},
              {"period-3", "not run"}, {"stray", "not run"}}),
     ""},
    {"SilentMidway", fault::silent_midway, 1,
     all_but({{"order", "FAIL"}, {"alternation", "not run"}, {"period-1", "not run"}, {"period-3", "not run"},
              {"stray", "not run"}}),
     "the board is silent"},
    {"FloodMidway", fault::flood_midway, 1,
     all_but({{"order", "FAIL"}, {"alternation", "not run"}, {"period-1", "not run"}, {"period-3", "not run"},
              {"stray", "FAIL"}}),
     "; then no answer to 'h' within 1 s: the board floods: "},
};

// ctest names a case by its fault, not by its bytes.
void PrintTo(const fault_case& c, std::ostream* out)
{
    *out << c.name;
}

class CheckFaultyBoard : public testing::TestWithParam<fault_case> {};

// Runs kvo-check --quick to its end against the double with `f`, with the report options in
// `reports`. The double is killed at the end.
// The same on the pipes given, which a second run in the same place takes again.
child_process check_on(const std::string& command, const std::string& reply, fault f,
                       const std::vector<std::string>& reports = {});

child_process check_against(const temp_dir& dir, fault f, const std::vector<std::string>& reports = {})
{
    return check_on(dir.fifo("command"), dir.fifo("reply"), f, reports);
}

child_process check_on(const std::string& command, const std::string& reply, fault f,
                       const std::vector<std::string>& reports)
{
    child_process board = spawn_function_on_pty("faulty board", [=] { faulty_board(command, reply, f); });
    std::vector<std::string> args{"--quick"};
    args.insert(args.end(), reports.begin(), reports.end());
    args.insert(args.end(), {command, reply});
    child_process check = spawn_with_pipes(check_program, args);
    EXPECT_TRUE(finish(check, 90s)) << check.err_text;
    return check;
}

TEST_P(CheckFaultyBoard, FailsExactlyItsRule)
{
    const fault_case& c = GetParam();
    temp_dir dir{"kvo-check-fault"};
    child_process check = check_against(dir, c.f);
    EXPECT_EQ(exit_code(check), c.status) << check.out_text << check.err_text;
    EXPECT_EQ(verdicts_of(check.out_text), c.verdicts) << check.out_text;
    if (!c.says.empty()) {
        EXPECT_NE(check.out_text.find(c.says), std::string::npos) << check.out_text;
    }
    if (c.f == fault::no_answer) {
        EXPECT_NE(check.err_text.find("kvo-check: no board answered on " + dir.file("command") + " within 5 s"),
                  std::string::npos)
            << check.err_text;
    }
    if (c.f == fault::flood_midway) {
        EXPECT_NE(check.out_text.find("not run: the board flooded in order"), std::string::npos) << check.out_text;
        EXPECT_EQ(check.out_text.find("silent"), std::string::npos) << check.out_text;
    }
    if (c.f == fault::silent_midway) {
        EXPECT_NE(check.out_text.find("not run: the board went silent in order"), std::string::npos) << check.out_text;
        EXPECT_NE(check.out_text.find("waited "), std::string::npos) << "the time it waited: " << check.out_text;
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, CheckFaultyBoard, testing::ValuesIn(fault_cases),
                         [](const testing::TestParamInfo<fault_case>& info) { return std::string(info.param.name); });

// A board that floods valid events at 1 MB/s besides its answers: every byte is taken, and the
// check says by how much it sends beyond what the protocol can, not that it is silent.
TEST(CheckFaultyBoard, AFloodIsSaidAsOne)
{
    temp_dir dir{"kvo-check-fault"};
    child_process check = check_against(dir, fault::flood);
    EXPECT_EQ(exit_code(check), 1) << check.out_text << check.err_text;
    EXPECT_EQ(verdicts_of(check.out_text)["stray"], "FAIL") << check.out_text;
    const std::size_t line = check.out_text.find("FAIL     stray        the board floods: ");
    ASSERT_NE(line, std::string::npos) << check.out_text;
    EXPECT_NE(check.out_text.find(" bytes/s beyond what the protocol can send (", line), std::string::npos)
        << check.out_text;
    EXPECT_EQ(check.out_text.find("silent"), std::string::npos) << check.out_text;
}

// A board whose fault is rare passes the quick rules, run before it comes, and fails the long run
// after them: each doubled event on the time line, with its time, in the JSON file's faults.
TEST(CheckLongRun, ARareFaultFailsTheLongRunOnly)
{
    temp_dir dir{"kvo-check-rare"};
    const std::string json = dir.file("check.json");
    child_process check = check_against(dir, fault::rare_twice, {"--for", "16s", "--json", json});
    EXPECT_EQ(exit_code(check), 1) << check.out_text << check.err_text;
    std::map<std::string, std::string> verdicts = all_but({});
    verdicts["long-run"] = "FAIL";
    EXPECT_EQ(verdicts_of(check.out_text), verdicts) << check.out_text;
    EXPECT_NE(check.out_text.find("(doubled event: "), std::string::npos) << check.out_text;
    EXPECT_NE(check.out_text.find(", the first at "), std::string::npos) << check.out_text;
    if (!python_missing().empty()) {
        GTEST_SKIP() << python_missing();
    }
    std::string problem;
    const auto read =
        python_read("import json, os\n"
                    "report = json.load(open(os.environ['REPORT']))\n"
                    "rule = [r for r in report['rules'] if r['name'] == 'long-run'][0]\n"
                    "doubled = [f['at_s'] for f in report['faults'] if f['kind'] == 'doubled_event']\n"
                    "print('doubled=' + str(len(doubled)))\n"
                    "print('long_run_faults=' + str(int(rule['figures']['faults'])))\n"
                    "print('first=' + str(min(doubled)))\n",
                    json, &problem);
    ASSERT_FALSE(read.empty()) << problem;
    EXPECT_GE(std::stoi(read.at("doubled")), 1);
    // Its own faults, those a busy machine may add (an interval late beyond its bound) among them.
    EXPECT_GE(std::stoi(read.at("long_run_faults")), std::stoi(read.at("doubled")));
    // The first after the quick rules' 8 s or so, as the board doubles from 12 s of its own on.
    EXPECT_GT(std::stod(read.at("first")), 8.0);
}

// The same board checked again against its report before is the same; passes 3 % long are worse
// than its run before, in every report, and fail the check.
TEST(CheckCompare, ThePeriodsOfPassesThreePercentLongAreWorse)
{
    temp_dir dir{"kvo-check-compare"};
    const std::string command = dir.fifo("command");
    const std::string reply = dir.fifo("reply");
    const std::string before = dir.file("before.json");
    const std::string again = dir.file("again.json");
    // A tolerance that leaves 3 % long passing with a busy machine's own lateness on top, so that
    // the rules pass and the comparison alone tells the boards apart.
    const std::vector<std::string> wide{"--tolerance", "10"};
    const auto with = [&](std::vector<std::string> options) {
        options.insert(options.end(), wide.begin(), wide.end());
        return options;
    };
    child_process first = check_on(command, reply, fault::none, with({"--json", before}));
    ASSERT_EQ(exit_code(first), 0) << first.out_text << first.err_text;

    child_process same = check_on(command, reply, fault::none, with({"--json", again, "--compare", before}));
    EXPECT_EQ(exit_code(same), 0) << same.out_text << same.err_text;
    EXPECT_NE(same.out_text.find("compare  against " + before + ": 0 worse, "), std::string::npos) << same.out_text;

    const std::string junit = dir.file("long.xml");
    const std::string json = dir.file("long.json");
    child_process slow =
        check_on(command, reply, fault::long_pass, with({"--junit", junit, "--json", json, "--compare", before}));
    EXPECT_EQ(exit_code(slow), 1) << slow.out_text << slow.err_text;
    EXPECT_EQ(verdicts_of(slow.out_text), all_but({})) << "every rule passes: 3 % is within the tolerance";
    EXPECT_NE(slow.out_text.find("\nworse    period-1     mean_ms "), std::string::npos) << slow.out_text;
    EXPECT_NE(slow.out_text.find("\nworse    period-3     mean_ms "), std::string::npos) << slow.out_text;
    if (!python_missing().empty()) {
        GTEST_SKIP() << python_missing();
    }
    std::string problem;
    const auto read = python_read("import json, os\n"
                                  "report = json.load(open(os.environ['REPORT']))\n"
                                  "worse = [f['rule'] + ' ' + f['figure'] for f in report['comparison']['figures']\n"
                                  "         if f['verdict'] == 'worse']\n"
                                  "print('worse=' + ','.join(worse))\n",
                                  json, &problem);
    ASSERT_FALSE(read.empty()) << problem;
    EXPECT_EQ(read.at("worse"), "period-1 mean_ms,period-3 mean_ms");
    const auto xml = junit_verdicts(junit, &problem);
    ASSERT_FALSE(xml.empty()) << problem;
    EXPECT_EQ(xml.at("period-1 mean_ms"), "FAIL");
    EXPECT_EQ(xml.at("period-1 jitter_ms"), "pass");
}

// A report of another kind of run is said, and nothing is run against it.
TEST(CheckCompare, RefusesAReportOfAnotherRun)
{
    temp_dir dir{"kvo-check-compare"};
    const std::string before = dir.file("before.json");
    child_process first = check_against(dir, fault::none, {"--json", before});
    ASSERT_EQ(exit_code(first), 0) << first.out_text << first.err_text;
    const std::string other = dir.fifo("other");
    child_process check =
        spawn_with_pipes(check_program, {"--quick", "--compare", before, other, dir.file("reply")});
    ASSERT_TRUE(finish(check, 30s)) << check.err_text;
    EXPECT_EQ(exit_code(check), 2);
    EXPECT_EQ(check.err_text, "kvo-check: --compare " + before + ": not compared: a report of another board (" +
                                  dir.file("command") + ")\n");
    child_process missing = spawn_with_pipes(check_program, {"--compare", dir.file("none.json"), other});
    ASSERT_TRUE(finish(missing, 30s));
    EXPECT_EQ(exit_code(missing), 2);
    EXPECT_EQ(missing.err_text,
              "kvo-check: --compare " + dir.file("none.json") + ": cannot open it: No such file or directory\n");
    // The report files of a refused comparison are left as they were, the report before among them.
    const std::string kept = dir.file("kept.json");
    {
        std::ofstream(kept) << "the user's own\n";
    }
    ASSERT_EQ(chmod(kept.c_str(), 0644), 0);
    const std::string before_text = read_file(before);
    for (const std::string& report : {kept, before}) {
        SCOPED_TRACE(report);
        child_process refused = spawn_with_pipes(check_program, {"--quick", "--compare", before, "--json", report,
                                                                 "--junit", kept, other, dir.file("reply")});
        ASSERT_TRUE(finish(refused, 30s)) << refused.err_text;
        EXPECT_EQ(exit_code(refused), 2) << refused.err_text;
    }
    EXPECT_EQ(read_file(kept), "the user's own\n");
    struct stat info {};
    ASSERT_EQ(stat(kept.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    EXPECT_EQ(read_file(before), before_text);
}

// The report before is read whole before any file is made: the run's JSON file may take its
// place, as a nightly run keeps its baseline.
TEST(CheckCompare, TheRunMayTakeItsBaselinesPlace)
{
    temp_dir dir{"kvo-check-compare"};
    const std::string command = dir.fifo("command");
    const std::string reply = dir.fifo("reply");
    const std::string baseline = dir.file("last.json");
    child_process first = check_on(command, reply, fault::none, {"--json", baseline});
    ASSERT_EQ(exit_code(first), 0) << first.out_text << first.err_text;
    const std::string before_text = read_file(baseline);
    ASSERT_EQ(before_text.find("\"comparison\""), std::string::npos);
    child_process again =
        check_on(command, reply, fault::none, {"--tolerance", "10", "--compare", baseline, "--json", baseline});
    EXPECT_EQ(exit_code(again), 0) << again.out_text << again.err_text;
    EXPECT_NE(again.out_text.find("compare  against " + baseline + ": 0 worse, "), std::string::npos) << again.out_text;
    EXPECT_NE(read_file(baseline).find("\"comparison\""), std::string::npos) << "the new run's report";
}

// The long run's faults as the board made them: an answer late in its first turn is judged
// as one later is, against the bound that turn sets; an event not sent is one missed event,
// not a doubled one besides.
TEST(CheckLongRun, EachFaultIsCountedOnceFromTheFirstTurnOn)
{
    if (!python_missing().empty()) {
        GTEST_SKIP() << python_missing();
    }
    const struct {
        const char* name;
        fault f;
        const char* duration;
        const char* kind;  // the long run's faults of it: at least one
        const char* none;  // and none of this kind
    } table[] = {
        // Some 6 s: the first turn's answers, and little after them.
        {"late_in_the_first_turn", fault::rare_late, "6s", "late_answer", "missed_event"},
        {"dropped", fault::rare_drop, "16s", "missed_event", "doubled_event"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        temp_dir dir{"kvo-check-long"};
        const std::string json = dir.file("check.json");
        child_process check =
            check_against(dir, row.f, {"--for", row.duration, "--tolerance", "25", "--json", json});
        EXPECT_EQ(exit_code(check), 1) << check.out_text << check.err_text;
        EXPECT_EQ(verdicts_of(check.out_text)["long-run"], "FAIL") << check.out_text;
        std::string problem;
        const std::string script = std::string("import json, os\n"
                                               "faults = json.load(open(os.environ['REPORT']))['long_run']['faults']\n"
                                               "print('kind=' + str(faults['") +
                                   row.kind + "']))\nprint('none=' + str(faults['" + row.none + "']))\n";
        const auto read = python_read(script, json, &problem);
        ASSERT_FALSE(read.empty()) << problem;
        EXPECT_GE(std::stoi(read.at("kind")), 1) << check.out_text;
        EXPECT_EQ(std::stoi(read.at("none")), 0) << check.out_text;
    }
}

// The JUnit file of a run with a pass, a failure and rules not run, read by xml.etree.
TEST(CheckJunit, ReadByAnXmlParser)
{
    const std::string missing = python_missing();
    if (!missing.empty()) {
        GTEST_SKIP() << missing;
    }
    temp_dir dir{"kvo-check-junit"};
    const std::string junit = dir.file("report.xml");
    child_process check = check_against(dir, fault::silent_midway, {"--junit", junit});
    EXPECT_EQ(exit_code(check), 1) << check.out_text << check.err_text;
    std::string problem;
    const auto read = junit_verdicts(junit, &problem);
    ASSERT_FALSE(read.empty()) << problem;
    const auto silent = std::find_if(fault_cases.begin(), fault_cases.end(),
                                     [](const fault_case& c) { return c.f == fault::silent_midway; });
    ASSERT_NE(silent, fault_cases.end());
    for (const auto& [rule, verdict] : silent->verdicts) {
        EXPECT_EQ(read.at(rule), verdict) << rule;
    }
    EXPECT_EQ(read.at("bytes.properties"), "4") << "the figures as properties";
    EXPECT_EQ(read.at("order.properties"), "5");
}

// The page of a run with one fault: the rule that it fails marked in the table, the fault itself
// on the time line where it was seen and in the JSON file's faults; the page still valid, and it
// opens in Chromium without a console message.
struct page_fault_case {
    const char* name;
    fault f;
    const char* rule;  // the rule it fails
    const char* kind;  // the fault on the time line
};

void PrintTo(const page_fault_case& c, std::ostream* out)
{
    *out << c.name;
}

class CheckFaultyBoardPage : public testing::TestWithParam<page_fault_case> {};

TEST_P(CheckFaultyBoardPage, MarksTheFault)
{
    const page_fault_case& c = GetParam();
    temp_dir dir{"kvo-check-fault-page"};
    const std::string page = dir.file("check.html");
    const std::string json = dir.file("check.json");
    child_process check = check_against(dir, c.f, {"--html", page, "--json", json});
    EXPECT_EQ(exit_code(check), 1) << check.out_text << check.err_text;
    const std::string html = read_file(page);
    EXPECT_NE(html.find(std::string("<tr class=\"fail\" id=\"row-") + c.rule + "\">"), std::string::npos) << html;
    EXPECT_NE(html.find(std::string("<g class=\"fault ") + c.kind + "\">"), std::string::npos) << html;
    EXPECT_NE(html.find("&#10007; FAIL: 1 of 6 rules failed"), std::string::npos);
    EXPECT_NE(html.find("<p class=\"status\">Exit status 1</p>"), std::string::npos);
    if (python_missing().empty()) {
        std::string problem;
        const auto from_json = json_verdicts(json, &problem);
        ASSERT_FALSE(from_json.empty()) << problem;
        EXPECT_NE(from_json.at("faults").find(c.kind), std::string::npos) << from_json.at("faults");
    }
    const std::string missing = chromium_missing();
    if (missing.empty()) {
        EXPECT_EQ(chromium_problems(page, dir.file("chromium")), "");
    }
    EXPECT_SOUND_PAGE(page);
    if (!missing.empty()) {
        GTEST_SKIP() << missing;
    }
}

const page_fault_case page_fault_cases[] = {
    {"StrayByte", fault::stray_byte, "stray", "stray_byte"},
    {"EventTwice", fault::event_twice, "alternation", "doubled_event"},
    {"MissingReply", fault::missing_reply, "bytes", "missing_reply"},
};

INSTANTIATE_TEST_SUITE_P(Faults, CheckFaultyBoardPage, testing::ValuesIn(page_fault_cases),
                         [](const testing::TestParamInfo<page_fault_case>& info) { return std::string(info.param.name); });

}  // namespace
