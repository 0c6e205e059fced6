// The firmware on a terminal device: the QEMU image booted by `tools/qemu-board --pty`, whose
// pseudo-terminal is to these tests what /dev/ttyACM0 is to a real board, driven by the real
// controller on it directly and through kvo-link, and by kvo-check, quick and full.

#include "expected_replies.h"
#include "qemu_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using namespace qemu_test;
using board_test::expected_replies;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool under_a_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool under_a_sanitizer = true;
#else
constexpr bool under_a_sanitizer = false;
#endif
#else
constexpr bool under_a_sanitizer = false;
#endif

// The share of a core the link may spend while its board is away: a wait, not a spin (which
// takes a whole core). A sanitizer's runtime spends several times the link's own work on each
// call it watches (0.04 % of a core here, 0.08 % under AddressSanitizer, up to 0.18 % under
// ThreadSanitizer), so the bound is wider there; a spin is far beyond either.
constexpr double away_core_share = under_a_sanitizer ? 0.01 : 0.001;

const std::string link_program = KVO_LINK_PATH;

// The emulated board on a new pseudo-terminal. The child is qemu-board, QEMU's parent: QEMU ends
// on a signal to it, and on its end by SIGKILL (a kill at the end of the scope at the latest). Its
// link to the pseudo-terminal is kept in a private dir, not at the shared default.
struct emulated_board {
    temp_dir dir;
    child_process qemu;
    std::string device;            // the pseudo-terminal's path, the first line on stdout
    std::size_t console_from = 0;  // where the console begins in qemu.out_text
};

// Boots the board; fails the test when its pseudo-terminal is not said in time.
void boot(emulated_board& board)
{
    board.qemu = spawn_with_pipes(qemu_board_tool, {"--image", qemu_image, "--pty-link", board.dir.file("board.pty")});
    ASSERT_TRUE(wait_for_text(board.qemu, stream::out, "\n", 10s)) << board.qemu.err_text;
    const std::size_t end = board.qemu.out_text.find('\n');
    board.device = board.qemu.out_text.substr(0, end);
    board.console_from = end + 1;
    ASSERT_EQ(board.device.rfind("/dev/pts/", 0), 0u) << "not a pseudo-terminal: " << board.qemu.out_text;
    struct stat info {};
    ASSERT_EQ(stat(board.device.c_str(), &info), 0) << board.device;
    ASSERT_TRUE(S_ISCHR(info.st_mode)) << board.device;
}

// kvo-link between a device and two FIFOs in a private dir; the test plays the controller on
// them, or gives them to a real one.
struct link_side {
    temp_dir dir;
    std::string command = dir.fifo("command");
    std::string reply = dir.fifo("reply");
    scoped_fd replies;   // the controller's read end of the reply pipe
    scoped_fd commands;  // the controller's write end of the command pipe
    child_process link;

    // Starts the link on `device`; with `as_controller`, opens the two ends as a controller does
    // (the reply pipe first, which the link waits for). Waits until the line is set.
    void start(const std::string& device, const std::vector<std::string>& options = {}, bool as_controller = true)
    {
        if (as_controller) {
            replies = scoped_fd(open_fifo_read(reply));
        }
        std::vector<std::string> args = options;
        args.insert(args.end(), {device, command, reply});
        link = spawn_with_pipes(link_program, args);
        if (as_controller) {
            commands = scoped_fd(open_fifo_write(command, 10s));
            ASSERT_GE(commands.fd, 0) << "kvo-link never opened the command pipe: " << link.err_text;
            ASSERT_TRUE(wait_for_text(link, stream::err, "kvo-link: board on ", 10s)) << link.err_text;
        }
    }

    void send(const std::string& bytes) { write_bytes(commands.fd, bytes); }

    // Leaves the board idle with nothing left to read. The retries also cover QEMU, which looks
    // for a reader of its pseudo-terminal only once a second.
    void wait_until_board_answers()
    {
        ASSERT_TRUE(board_answers(commands.fd, replies.fd, 200ms))
            << "no answer to 'h' through the link: " << link.err_text;
    }

    // SIGTERM and the orderly end.
    bool stop()
    {
        return end_by_signal(link, SIGTERM, 10s) && exit_code(link) == 0;
    }
};

// The controller on a pty of its own with `args`, once the board has answered its 'h'. Returns
// where the drawings after that answer begin.
std::size_t wait_until_controller_answered(child_process& controller)
{
    const std::optional<status_drawing> ready = wait_for_answer_to_h(controller, 300ms);
    EXPECT_TRUE(ready) << "the board never answered the controller's 'h': " << controller.out_text
                       << controller.err_text;
    return ready ? ready->end : controller.out_text.size();
}

// T settles within two five-second windows and a bit.
constexpr auto period_shown_deadline = 12s;

class FirmwareSerial : public testing::Test {
protected:
    emulated_board board;

    void SetUp() override
    {
        const std::string missing = missing_part();
        if (!missing.empty()) {
            GTEST_SKIP() << missing;
        }
        // A write after the link or QEMU is gone must fail the test, not kill it.
        signal(SIGPIPE, SIG_IGN);
        ASSERT_NO_FATAL_FAILURE(boot(board));
    }

    // The board's pseudo-terminal opened by the test, not as its controlling terminal.
    void open_line(scoped_fd* line) const
    {
        *line = scoped_fd(open(board.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        ASSERT_GE(line->fd, 0) << board.device;
    }

    // The line set as a new pseudo-terminal is, cooked and echoing, and held open in `line` to the
    // end: the settings of a pseudo-terminal live while it is open. `before`: what it then has.
    void hold_cooked_line(scoped_fd* line, termios* before) const
    {
        ASSERT_NO_FATAL_FAILURE(open_line(line));
        const termios defaults = new_pty_settings();
        ASSERT_EQ(tcsetattr(line->fd, TCSANOW, &defaults), 0);
        *before = terminal_settings(line->fd);
    }

    // The line, opened anew, has the settings `before` again.
    void expect_settings_back(const termios& before) const
    {
        scoped_fd reopened;
        ASSERT_NO_FATAL_FAILURE(open_line(&reopened));
        EXPECT_EQ(terminal_settings_difference(before, terminal_settings(reopened.fd)), "");
    }
};

// firmware/README.md's way with a real board, without the link: the line set by stty, the device given
// to the controller as both of its pipes.
TEST_F(FirmwareSerial, ControllerOnTheDeviceAsBothPipesShowsThePeriod)
{
    ASSERT_EQ(std::system(("timeout 10 stty -F " + board.device + " 115200 raw -echo").c_str()), 0);
    child_process controller = spawn_on_pty(controller_path(), {board.device, board.device});
    const std::size_t answered = wait_until_controller_answered(controller);
    ASSERT_FALSE(HasFailure());
    expect_period_shown(controller, answered, period_shown_deadline);
    quit(controller);
}

// Controller, pipes, kvo-link, pseudo-terminal, firmware: all 256 values in one write, answered
// one per pass in order, as the simulator answers them; the 'b' among them ends nothing.
TEST_F(FirmwareSerial, LinkCarriesEveryByteValueAndTheBoardAnswersAsTheSimulator)
{
    link_side link;
    ASSERT_NO_FATAL_FAILURE(link.start(board.device));
    ASSERT_NO_FATAL_FAILURE(link.wait_until_board_answers());
    const std::string all = every_byte_value();
    link.send(all);
    std::vector<timed_byte> events;
    for (int value = 0; value < 256; ++value) {
        const char reply = next_reply(link.replies.fd, events);
        ASSERT_NE(reply, 0) << "no reply to byte " << value << ": " << link.link.err_text;
        EXPECT_EQ(reply, expected_replies[static_cast<unsigned char>(value)]) << "byte " << value;
    }
    expect_alternating(bytes_of(events), 'o');
    link.send("h");
    EXPECT_EQ(next_reply(link.replies.fd, events), 'h');
    EXPECT_TRUE(link.stop()) << link.link.err_text;
}

TEST_F(FirmwareSerial, ControllerThroughTheLinkShowsThePeriod)
{
    link_side link;
    ASSERT_NO_FATAL_FAILURE(link.start(board.device, {}, false));
    child_process controller = spawn_on_pty(controller_path(), {link.reply, link.command});
    ASSERT_TRUE(wait_for_text(link.link, stream::err, "kvo-link: board on ", 10s)) << link.link.err_text;
    const std::size_t answered = wait_until_controller_answered(controller);
    ASSERT_FALSE(HasFailure());
    expect_period_shown(controller, answered, period_shown_deadline);
    quit(controller);
    EXPECT_TRUE(link.stop()) << link.link.err_text;
}

// The emulated board's timer through the link: the mean of a few seconds of intervals, measured
// where the controller would read them, so that the host's scheduling noise stays far below the
// 1 % allowed.
class FirmwareSerialPeriod : public FirmwareSerial, public testing::WithParamInterface<std::pair<char, int>> {};

TEST_P(FirmwareSerialPeriod, PeriodThroughTheLinkIsWithinOnePercent)
{
    const auto [command, period_ms] = GetParam();
    link_side link;
    ASSERT_NO_FATAL_FAILURE(link.start(board.device));
    ASSERT_NO_FATAL_FAILURE(link.wait_until_board_answers());
    link.send(std::string(1, command));
    std::vector<timed_byte> events;
    ASSERT_EQ(next_reply(link.replies.fd, events), 'a');
    const std::size_t intervals = static_cast<std::size_t>(3000 / period_ms);
    // The first event ends a period begun before the command: measure from it, not from the reply.
    const auto end = clock_type::now() + milliseconds(period_ms * (intervals + 1) * 3 + 5000);
    while (events.size() < intervals + 1 && clock_type::now() < end) {
        const std::string byte = read_bytes(link.replies.fd, 1, 1s);
        if (!byte.empty()) {
            ASSERT_TRUE(is_event(byte[0])) << "unexpected '" << byte << "'";
            events.push_back({clock_type::now(), byte[0]});
        }
    }
    ASSERT_EQ(events.size(), intervals + 1) << "LED events in time";
    expect_alternating(bytes_of(events), 'o');
    const double mean_ms =
        std::chrono::duration<double, std::milli>(events.back().at - events.front().at).count() / intervals;
    EXPECT_NEAR(mean_ms, period_ms, period_ms * 0.01) << "over " << intervals << " periods";
    std::printf("period %d ms through the link: mean %.3f ms over %zu periods\n", period_ms, mean_ms, intervals);
    EXPECT_TRUE(link.stop()) << link.link.err_text;
}

INSTANTIATE_TEST_SUITE_P(ByCommand, FirmwareSerialPeriod, testing::Values(std::pair{'1', 50}, std::pair{'3', 200}),
                         [](const auto& info) { return std::to_string(info.param.second) + "ms"; });

// The CPU time a process has used, in nanoseconds: the scheduler's own count, exact where the
// clock ticks of /proc/PID/stat (10 ms) are far too coarse for a bound of 0.1 %. -1 when unknown.
long long cpu_time_ns(pid_t pid)
{
    std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
    long long run_ns = -1;
    if (!(schedstat >> run_ns)) {
        return -1;
    }
    return run_ns;
}

// Points `link` at `target` in one step, as udev re-makes a /dev/serial/by-id link.
void point_link(const std::string& link, const std::string& target)
{
    const std::string fresh = link + ".new";
    unlink(fresh.c_str());
    ASSERT_EQ(symlink(target.c_str(), fresh.c_str()), 0) << fresh;
    ASSERT_EQ(rename(fresh.c_str(), link.c_str()), 0) << link;
}

// The board pulled out while the LED blinks (QEMU killed, its pseudo-terminal gone with it, the
// by-id link removed) and another plugged in (a new QEMU, a new pseudo-terminal, the link made
// again): the controller, never restarted, gets its answers again, and the link waits for the
// board without spending the processor's time.
TEST_F(FirmwareSerial, UnplugAndReplugTheControllerGetsItsAnswersAgain)
{
    link_side link;
    const std::string by_id = link.dir.file("usb-STMicroelectronics_STM32_STLink_066AFF-if02");
    ASSERT_NO_FATAL_FAILURE(point_link(by_id, board.device));
    ASSERT_NO_FATAL_FAILURE(link.start(by_id, {}, false));
    child_process controller = spawn_on_pty(controller_path(), {link.reply, link.command});
    ASSERT_TRUE(wait_for_text(link.link, stream::err, "kvo-link: board on ", 10s)) << link.link.err_text;
    const std::size_t answered = wait_until_controller_answered(controller);
    ASSERT_FALSE(HasFailure());
    send_keys(controller, "1");
    ASSERT_TRUE(wait_for_drawing(
        controller, [](const status_drawing& d) { return is_event(d.received); }, 5s, answered))
        << "not blinking: " << last_of(controller.out_text);

    unlink(by_id.c_str());
    kill(board.qemu.pid, SIGKILL);
    ASSERT_TRUE(wait_exit(board.qemu, 10s));
    ASSERT_TRUE(wait_for_text(link.link, stream::err, "kvo-link: board gone from ", 10s)) << link.link.err_text;
    // The controller sends on meanwhile; the link drops what it cannot pass.
    send_keys(controller, "h");
    const long long before_ns = cpu_time_ns(link.link.pid);
    const long before_ms = cpu_time_ms(link.link.pid);
    const auto away_since = clock_type::now();
    pump_for(controller, 3s);
    const long long used_ns = cpu_time_ns(link.link.pid) - before_ns;
    const long used_ms = cpu_time_ms(link.link.pid) - before_ms;
    const double away_ns = std::chrono::duration<double, std::nano>(clock_type::now() - away_since).count();
    if (before_ns >= 0) {
        EXPECT_LE(used_ns, away_ns * away_core_share)
            << "more than " << 100 * away_core_share << " % of a core while the board is away";
        std::printf("link while the board is away: %.4f %% of a core (%lld us over %.2f s)\n",
                    100.0 * used_ns / away_ns, used_ns / 1000, away_ns / 1e9);
    } else {
        // Without the scheduler's count, the clock ticks: at most one in three seconds.
        EXPECT_LE(used_ms, 10) << "more than one clock tick in 3 s while the board is away";
    }
    ASSERT_TRUE(child_running(controller)) << controller.err_text;

    emulated_board replugged;
    ASSERT_NO_FATAL_FAILURE(boot(replugged));
    ASSERT_NO_FATAL_FAILURE(point_link(by_id, replugged.device));
    ASSERT_TRUE(wait_for_text(link.link, stream::err, "kvo-link: board back on ", 10s)) << link.link.err_text;
    ASSERT_TRUE(child_running(controller)) << "the controller ended: " << controller.err_text;
    // Before the unplug it last received an LED event, so an 'h' now is the new board's answer.
    const std::size_t back = wait_until_controller_answered(controller);
    ASSERT_FALSE(HasFailure());
    send_keys(controller, "1");
    EXPECT_TRUE(wait_for_drawing(
        controller, [](const status_drawing& d) { return is_event(d.received); }, 5s, back))
        << "the new board does not blink for the same controller: " << last_of(controller.out_text);
    quit(controller);
    EXPECT_TRUE(link.stop()) << link.link.err_text;
}

// A device left cooked and echoing by whatever used it before: the link sets it raw, so every
// control byte reaches the board as it is and gets exactly its one reply (an echo would send the
// board's replies back to it as commands, a cooked line would hold them or act on them), and it
// puts the settings back at its end.
TEST_F(FirmwareSerial, LinkSetsACookedEchoingLineRawAndPutsItBack)
{
    scoped_fd slave;
    termios before{};
    ASSERT_NO_FATAL_FAILURE(hold_cooked_line(&slave, &before));
    ASSERT_NE(before.c_lflag & ECHO, 0u);
    ASSERT_NE(before.c_lflag & ICANON, 0u);

    link_side link;
    ASSERT_NO_FATAL_FAILURE(link.start(board.device));
    ASSERT_NO_FATAL_FAILURE(link.wait_until_board_answers());
    // Interrupt, end of file, newline, carriage return, XON, XOFF, suspend, quit, erase, NUL, 0xff.
    const std::string controls("\x03\x04\x0a\x0d\x11\x13\x1a\x1c\x7f\x00\xff", 11);
    link.send(controls + "h");
    const std::string replies = read_bytes(link.replies.fd, controls.size() + 1, 10s);
    EXPECT_EQ(replies, std::string(controls.size(), 'f') + "h");
    EXPECT_EQ(read_for(link.replies.fd, 300ms), "") << "more replies than commands: an echo";
    ASSERT_TRUE(link.stop()) << link.link.err_text;

    expect_settings_back(before);
}

// kvo-check --device on the board's pseudo-terminal, reached through its link as a real board is
// through /dev/serial/by-id: every quick rule passes, and the line's settings are put back.
TEST_F(FirmwareSerial, KvoCheckQuickPassesOnTheDeviceAndPutsTheLineBack)
{
    scoped_fd slave;
    termios before{};
    ASSERT_NO_FATAL_FAILURE(hold_cooked_line(&slave, &before));

    const std::string link = board.dir.file("board.pty");
    child_process check = spawn_with_pipes(check_program, {"--quick", "--device", link});
    ASSERT_TRUE(wait_exit(check, 60s)) << check.out_text << check.err_text;
    EXPECT_EQ(exit_code(check), 0) << check.out_text << check.err_text;
    EXPECT_NE(check.out_text.find(quick_check_passed), std::string::npos) << check.out_text;
    EXPECT_EQ(check.err_text, "kvo-check: board on " + link + " (" + board.device + "), 115200 baud\n");

    expect_settings_back(before);
}

// The whole check on the same road, every rule with its figures: the latency's above the road's
// share, which QEMU's pseudo-terminal adds to every answer.
TEST_F(FirmwareSerial, FullCheckPassesOnTheDevice)
{
    const std::string link = board.dir.file("board.pty");
    child_process check = spawn_with_pipes(check_program, {"--device", link});
    ASSERT_TRUE(wait_exit(check, 170s)) << check.out_text << check.err_text;
    EXPECT_EQ(exit_code(check), 0) << check.out_text << check.err_text;
    EXPECT_NE(check.out_text.find(full_check_passed), std::string::npos) << check.out_text;
    std::printf("%s", check.out_text.c_str());
}

// One line of the link's trace: its time and its event, with the byte's text.
struct trace_line {
    long long time_us = -1;
    std::string rest;  // after "us  "
};

std::vector<trace_line> trace_lines(const std::string& text)
{
    std::vector<trace_line> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        trace_line parsed;
        const std::size_t us = line.find(" us  ");
        if (us == std::string::npos) {
            continue;
        }
        parsed.time_us = std::stoll(line.substr(0, us));
        parsed.rest = line.substr(us + 5);
        lines.push_back(parsed);
    }
    return lines;
}

std::string file_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A sent 'h' and the board's 'h' as two lines in order, times rising; and the board's console,
// after the pseudo-terminal's path on qemu-board's standard output, says hello for it.
TEST_F(FirmwareSerial, TraceShowsTheCommandAndThenTheBoardsAnswer)
{
    link_side link;
    const std::string trace = link.dir.file("link.trace");
    ASSERT_NO_FATAL_FAILURE(link.start(board.device, {"--trace", trace}));
    ASSERT_NO_FATAL_FAILURE(link.wait_until_board_answers());
    link.send("h");
    std::vector<timed_byte> none;
    ASSERT_EQ(next_reply(link.replies.fd, none), 'h');
    ASSERT_TRUE(link.stop()) << link.link.err_text;

    const auto lines = trace_lines(file_text(trace));
    ASSERT_GE(lines.size(), 3u) << file_text(trace);
    const trace_line& sent = lines[lines.size() - 2];
    const trace_line& answer = lines.back();
    EXPECT_EQ(sent.rest, "to board    'h' 0x68") << file_text(trace);
    EXPECT_EQ(answer.rest, "from board  'h' 0x68") << file_text(trace);
    EXPECT_LT(sent.time_us, answer.time_us);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        EXPECT_LE(lines[i - 1].time_us, lines[i].time_us) << "line " << i << " of\n" << file_text(trace);
    }

    EXPECT_TRUE(wait_for_text(board.qemu, stream::out, "hello\n", 5s, board.console_from)) << board.qemu.out_text;
}

// The LED's changes in a waveform as sigrok-cli reads it back, one for one with the trace's 'o'
// and 'x', at the same times.
TEST_F(FirmwareSerial, WaveformReadBySigrokMatchesTheTracesLedEvents)
{
    if (!installed("sigrok-cli")) {
        GTEST_SKIP() << "sigrok-cli is not installed (scripts/install-deps firmware)";
    }
    link_side link;
    const std::string trace = link.dir.file("link.trace");
    const std::string vcd = link.dir.file("link.vcd");
    ASSERT_NO_FATAL_FAILURE(link.start(board.device, {"--trace", trace, "--vcd", vcd}));
    ASSERT_NO_FATAL_FAILURE(link.wait_until_board_answers());
    link.send("1");
    std::vector<timed_byte> events;
    ASSERT_EQ(next_reply(link.replies.fd, events), 'a');
    while (events.size() < 12) {
        const std::string byte = read_bytes(link.replies.fd, 1, 2s);
        ASSERT_EQ(byte.size(), 1u) << "no LED event in time";
        events.push_back({clock_type::now(), byte[0]});
    }
    link.send("s");
    ASSERT_EQ(next_reply(link.replies.fd, events), 'a');
    ASSERT_TRUE(link.stop()) << link.link.err_text;

    // The trace's LED events, and the levels they set: 'x' on, 'o' off.
    std::vector<std::pair<long long, char>> expected;
    for (const auto& line : trace_lines(file_text(trace))) {
        if (line.rest == "from board  'x' 0x78" || line.rest == "from board  'o' 0x6f") {
            expected.emplace_back(line.time_us, line.rest[13] == 'x' ? '1' : '0');
        }
    }
    ASSERT_GE(expected.size(), 12u) << file_text(trace);

    // sigrok-cli writes what it read as a waveform of its own, the changes of the led channel at
    // sample numbers of its sample rate.
    const std::string out = link.dir.file("sigrok.vcd");
    const std::string command = "timeout 30 sigrok-cli -I vcd -i " + vcd + " -C led -O vcd -o " + out + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string read_back = file_text(out);
    std::istringstream in(read_back);
    long long samples_per_second = 0;
    long long time = 0;
    std::vector<std::pair<long long, char>> changes;  // microseconds, level
    bool in_dump = false;
    for (std::string token; in >> token;) {
        if (token == "$timescale") {
            std::string scale;
            in >> scale;
            if (scale == "1") {
                in >> scale;
            }
            // "1 us" or "1us"; sigrok writes its time scale as one tick of its sample rate.
            samples_per_second = scale.find("us") != std::string::npos   ? 1000000
                                 : scale.find("ns") != std::string::npos ? 1000000000
                                 : scale.find("ms") != std::string::npos ? 1000
                                                                         : 0;
        } else if (token == "$enddefinitions") {
            in_dump = true;
        } else if (in_dump && token[0] == '#') {
            time = std::stoll(token.substr(1));
        } else if (in_dump && (token[0] == '0' || token[0] == '1') && token.size() == 2) {
            changes.emplace_back(time * 1000000 / samples_per_second, token[0]);
        }
    }
    ASSERT_GT(samples_per_second, 0) << read_back;
    ASSERT_FALSE(changes.empty()) << read_back;
    // The first value is the initial one (sigrok has no unknown: the LED before its first event
    // reads as off), and an event that keeps the level is no change: compare levels.
    std::vector<std::pair<long long, char>> expected_changes;
    char level = changes.front().second;
    for (const auto& [at, value] : expected) {
        if (value != level) {
            expected_changes.emplace_back(at, value);
            level = value;
        }
    }
    changes.erase(changes.begin());
    ASSERT_EQ(changes.size(), expected_changes.size()) << read_back << file_text(trace);
    const long long resolution_us = samples_per_second >= 1000000 ? 1 : 1000000 / samples_per_second;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        EXPECT_EQ(changes[i].second, expected_changes[i].second) << "change " << i;
        EXPECT_NEAR(static_cast<double>(changes[i].first), static_cast<double>(expected_changes[i].first),
                    static_cast<double>(resolution_us))
            << "change " << i;
    }
}

}  // namespace
