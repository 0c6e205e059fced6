// The firmware end to end: the QEMU image booted by tools/qemu-board on FIFOs in a private dir,
// with the test in the controller's place (and once the real controller on a pty).

#include "expected_replies.h"
#include "qemu_test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qemu_test;
using board_test::expected_replies;

namespace {

const std::string nucleo_image = KVO_NUCLEO_IMAGE;
const std::string startup_probe_image = KVO_STARTUP_PROBE_IMAGE;
const std::string source_dir = KVO_SOURCE_DIR;

bool is_fifo(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

bool exists(const std::string& path)
{
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

// The emulated board on BASE.in and BASE.out in a private dir, with the controller's two ends.
class FirmwareQemu : public testing::Test {
protected:
    temp_dir dir;
    std::string base = dir.file("board");
    child_process board;
    scoped_fd replies;   // read end of BASE.out
    scoped_fd commands;  // write end of BASE.in

    void SetUp() override
    {
        const std::string missing = missing_part();
        if (!missing.empty()) {
            GTEST_SKIP() << missing;
        }
        // A write after QEMU is gone must fail the test, not kill it.
        signal(SIGPIPE, SIG_IGN);
    }

    // Boots the board; `qemu_options` go to qemu-system-arm as they are.
    void start(const std::vector<std::string>& qemu_options = {}, const std::string& image = qemu_image)
    {
        std::vector<std::string> args{"--image", image, base};
        args.insert(args.end(), qemu_options.begin(), qemu_options.end());
        board = spawn_with_pipes(qemu_board_tool, args);
    }

    // Boots the board unless booted, waits for the tool's FIFOs and opens the two ends a
    // controller opens.
    void connect()
    {
        if (board.pid < 0) {
            start();
        }
        const auto end = clock_type::now() + 10s;
        while (!(is_fifo(base + ".in") && is_fifo(base + ".out")) && clock_type::now() < end) {
            usleep(5000);
        }
        ASSERT_TRUE(is_fifo(base + ".in") && is_fifo(base + ".out")) << board.err_text;
        replies = scoped_fd(open_fifo_read(base + ".out"));
        // QEMU opens both FIFOs read-write, so this open succeeds once QEMU is up.
        commands = scoped_fd(open_fifo_write(base + ".in", 10s));
        ASSERT_GE(commands.fd, 0) << "QEMU did not open " << base << ".in";
    }

    // Connects, then waits until the board answers. Leaves it idle with nothing left to read.
    void connect_when_ready()
    {
        ASSERT_NO_FATAL_FAILURE(connect());
        ASSERT_TRUE(board_answers(commands.fd, replies.fd, 100ms))
            << "no answer to 'h' from the board: " << board.err_text;
    }

    void send(char byte) { write_bytes(commands.fd, std::string(1, byte)); }

    std::optional<timed_byte> next_byte(milliseconds wait)
    {
        const std::string byte = read_bytes(replies.fd, 1, wait);
        if (byte.empty()) {
            return std::nullopt;
        }
        return timed_byte{clock_type::now(), byte[0]};
    }

    // The next reply, with the LED events that came before it added to `events`. 0 on time-out.
    char next_reply(std::vector<timed_byte>& events, milliseconds deadline = 5s)
    {
        return qemu_test::next_reply(replies.fd, events, deadline);
    }

    // The next `count` LED events; fails on a reply or a time-out.
    std::vector<timed_byte> next_events(std::size_t count, milliseconds deadline)
    {
        std::vector<timed_byte> events;
        const auto end = clock_type::now() + deadline;
        while (events.size() < count && clock_type::now() < end) {
            const auto byte = next_byte(std::chrono::duration_cast<milliseconds>(end - clock_type::now()));
            if (!byte) {
                break;
            }
            EXPECT_TRUE(is_event(byte->byte)) << "unexpected '" << byte->byte << "'";
            events.push_back(*byte);
        }
        EXPECT_EQ(events.size(), count) << "LED events in time";
        return events;
    }
};

TEST_F(FirmwareQemu, ToolCreatesTheMissingFifos)
{
    ASSERT_FALSE(exists(base + ".in"));
    ASSERT_FALSE(exists(base + ".out"));
    ASSERT_NO_FATAL_FAILURE(connect());
    EXPECT_TRUE(is_fifo(base + ".in"));
    EXPECT_TRUE(is_fifo(base + ".out"));
}

// All 256 values in one write, answered one per pass in order; after the 'b' among them the board
// goes on answering.
TEST_F(FirmwareQemu, AnswersEveryByteValueAsTheSimulatorDoes)
{
    ASSERT_NO_FATAL_FAILURE(connect_when_ready());
    const std::string all = every_byte_value();
    const auto start = clock_type::now();
    write_bytes(commands.fd, all);
    std::vector<timed_byte> events;
    std::vector<timed_byte> replies_seen;
    for (int value = 0; value < 256; ++value) {
        const char reply = next_reply(events);
        ASSERT_NE(reply, 0) << "no reply to byte " << value;
        EXPECT_EQ(reply, expected_replies[static_cast<unsigned char>(value)]) << "byte " << value;
        replies_seen.push_back({clock_type::now(), reply});
    }
    expect_alternating(bytes_of(events), 'o');
    // One command per 10 ms pass: 256 replies take at least 255 passes (this bounds from below
    // only, so a slow machine cannot fail it).
    EXPECT_GE(replies_seen.back().at - start, 255 * 10ms * 9 / 10);

    send('h');
    EXPECT_EQ(next_reply(events), 'h');
}

// The Nucleo-F401RE's image on the emulated F405: the same USART2, GPIOA and SysTick, so it answers
// as the QEMU image does. Its clock settings are the F401's 16 MHz, so under QEMU's 168 MHz its
// passes are shorter by that ratio: periods are not checked here.
TEST_F(FirmwareQemu, NucleoImageAnswersEveryByteValueAsTheSimulatorDoes)
{
    start({}, nucleo_image);
    ASSERT_NO_FATAL_FAILURE(connect_when_ready());
    const std::string all = every_byte_value();
    write_bytes(commands.fd, all);
    std::vector<timed_byte> events;
    for (int value = 0; value < 256; ++value) {
        const char reply = next_reply(events);
        ASSERT_NE(reply, 0) << "no reply to byte " << value;
        EXPECT_EQ(reply, expected_replies[static_cast<unsigned char>(value)]) << "byte " << value;
    }
    expect_alternating(bytes_of(events), 'o');
    send('h');
    EXPECT_EQ(next_reply(events), 'h');
}

// The board's console, USART1, on qemu-board's standard output: the simulator's message for 'h',
// one spinner step per LED event, and the message for 's'.
TEST_F(FirmwareQemu, ConsoleShowsTheMessagesAndTurnsTheSpinner)
{
    ASSERT_NO_FATAL_FAILURE(connect_when_ready());
    ASSERT_TRUE(wait_for_text(board, stream::out, "hello\n", 5s)) << "no hello for the 'h' that was answered";
    pump_for(board, 100ms);
    const std::size_t from = board.out_text.size();

    send('h');
    std::vector<timed_byte> events;
    ASSERT_EQ(next_reply(events), 'h');
    send('3');
    ASSERT_EQ(next_reply(events), 'a');
    events = next_events(6, 5s);
    send('s');
    // One more event may come before the 's' is read.
    ASSERT_EQ(next_reply(events), 'a');
    EXPECT_EQ(read_for(replies.fd, 300ms), "");

    const std::string spinner[] = {"\r|", "\r/", "\r-", "\r\\"};
    std::string expected = "hello\n";
    for (std::size_t i = 0; i < events.size(); ++i) {
        expected += spinner[i % 4];
    }
    expected += "stop-s\n";
    EXPECT_TRUE(wait_for_text(board, stream::out, "stop-s\n", 5s, from)) << board.out_text.substr(from);
    pump_for(board, 100ms);
    EXPECT_EQ(board.out_text.substr(from), expected);
}

struct clock_case {
    const char* name;
    const std::string* image;
    const char* line;
};

void PrintTo(const clock_case& c, std::ostream* out)
{
    *out << c.name << " image";
}

class FirmwareQemuClock : public FirmwareQemu, public testing::WithParamInterface<clock_case> {};

// QEMU's RCC never says HSE is ready: after the bounded wait each image stays on the HSI and says
// so first on its console, the QEMU image with the clock of QEMU's model.
TEST_P(FirmwareQemuClock, ConsoleSaysTheClockChosenAtStart)
{
    const std::string line = GetParam().line;
    start({}, *GetParam().image);
    ASSERT_NO_FATAL_FAILURE(connect_when_ready());
    EXPECT_TRUE(wait_for_text(board, stream::out, "hello\n", 5s)) << board.out_text;
    EXPECT_EQ(board.out_text.substr(0, line.size()), line) << board.out_text;
}

INSTANTIATE_TEST_SUITE_P(ByImage, FirmwareQemuClock,
                         testing::Values(clock_case{"qemu", &qemu_image, "clock: HSI, no HSE (QEMU: 168 MHz)\n"},
                                         clock_case{"nucleo", &nucleo_image, "clock: HSI 16 MHz, no HSE\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FirmwareQemu, FirstEventAfterBootIsO)
{
    ASSERT_NO_FATAL_FAILURE(connect_when_ready());
    send('3');
    std::vector<timed_byte> before;
    ASSERT_EQ(next_reply(before), 'a');
    EXPECT_TRUE(before.empty());
    EXPECT_EQ(bytes_of(next_events(3, 5s)), "oxo");
}

// The start-up code on its own, in an image that reports on it: .data copied, .bss cleared, the
// static constructors run (after the copy). It speaks at once; QEMU keeps its bytes in the FIFO.
TEST_F(FirmwareQemu, StartUpCopiesDataClearsBssAndRunsConstructors)
{
    start({}, startup_probe_image);
    ASSERT_NO_FATAL_FAILURE(connect());
    EXPECT_EQ(read_bytes(replies.fd, 3, 10s), "dbc");
}

// Addresses of registers the tests find in QEMU's log of the guest's writes.
constexpr uint32_t dbgmcu_cr = 0xe0042004;
constexpr uint32_t iwdg_kr = 0x40003000;  // QEMU names the region I2S2ext
constexpr uint32_t iwdg_end = 0x40003400;
constexpr uint32_t rcc_cr = 0x40023800;
constexpr uint32_t clock_registers = 0x40023800;  // RCC, then the flash interface's
constexpr uint32_t clock_registers_end = 0x40024000;
constexpr uint32_t gpioa_pupdr = 0x4002000c;
constexpr uint32_t gpioa_bsrr = 0x40020018;
constexpr uint32_t usart1_dr = 0x40011004;
constexpr uint32_t led_on = 1u << 5;
constexpr uint32_t led_off = 1u << (5 + 16);

bool is_iwdg(const device_write& w)
{
    return w.address >= iwdg_kr && w.address < iwdg_end;
}

bool is_clock_register(const device_write& w)
{
    return w.address >= clock_registers && w.address < clock_registers_end;
}

// The index of the first write that `matches`, or writes.size().
template <typename Match>
std::size_t first_write(const std::vector<device_write>& writes, Match matches)
{
    std::size_t i = 0;
    while (i < writes.size() && !matches(writes[i])) {
        ++i;
    }
    return i;
}

// A fault in the probe image, on the stack it runs on (command 'f') or on one outside RAM
// ('m'), in its start-up: the fault handler's line on the console, once, with the address of the
// instruction that faulted as the probe itself tells it where the stacked frame can be read, else
// "pc unknown"; then LD2 blinks (QEMU's log of the guest's writes). The watchdog, started at reset
// as in the board's images, is never fed after it: QEMU does not emulate it, so the probe does not
// start over here, where a chip resets within 1.9 s.
class FirmwareQemuFault : public FirmwareQemu {
protected:
    void expect_fault_shown(char command, bool pc_known)
    {
        const std::string log = dir.file("writes");
        start(device_write_log_options(log), startup_probe_image);
        ASSERT_NO_FATAL_FAILURE(connect());
        ASSERT_EQ(read_bytes(replies.fd, 3, 10s), "dbc");
        send(command);
        const std::string at = read_bytes(replies.fd, 8, 5s);
        ASSERT_EQ(at.size(), 8u);
        const std::string line = pc_known ? "fault: HardFault, pc 0x" + at + "\n" : "fault: HardFault, pc unknown\n";
        EXPECT_TRUE(wait_for_text(board, stream::out, line, 5s)) << board.out_text;
        EXPECT_EQ(read_for(replies.fd, 1500ms), "") << "the probe started over";
        pump_for(board, 100ms);
        EXPECT_EQ(board.out_text, line);
        kill(board.pid, SIGTERM);
        ASSERT_TRUE(wait_exit(board, 10s));
        EXPECT_EQ(board.err_text.find("Lockup"), std::string::npos) << board.err_text;

        const std::vector<device_write> writes = device_writes(log);
        const std::size_t watchdog_start =
            first_write(writes, [](const device_write& w) { return w.address == iwdg_kr && w.value == 0xcccc; });
        ASSERT_LT(watchdog_start, writes.size()) << "the watchdog was never started";
        std::vector<device_write> console;  // the fault's line, the only text on USART1
        std::vector<device_write> led;
        std::size_t feeds_after = 0;
        for (const device_write& w : writes) {
            if (w.address == usart1_dr) {
                console.push_back(w);
            } else if (w.address == gpioa_bsrr) {
                led.push_back(w);
            } else if (is_iwdg(w) && !console.empty()) {
                ++feeds_after;
            }
        }
        EXPECT_EQ(feeds_after, 0u) << "the watchdog written after the fault";

        // Each byte waits for the transmitter 1 ms at most: the line within 50 ms. QEMU's
        // transmitter never keeps a byte waiting, so this holds what the line costs on top.
        ASSERT_EQ(console.size(), line.size());
        EXPECT_LT(console.back().at_s - console.front().at_s, 0.050);
        std::printf("the fault's line: %zu bytes in %.3f ms\n", console.size(),
                    (console.back().at_s - console.front().at_s) * 1000);

        // Four switches every 300 ms: on 30 ms, off 30, on 30, off 210, counted in SysTick periods
        // of the clock that runs (before SysTick was started: the reload the fault path chose).
        std::string switches;  // 'x' on, 'o' off
        for (const device_write& w : led) {
            EXPECT_TRUE(w.value == led_on || w.value == led_off) << std::hex << w.value;
            switches += w.value == led_on ? 'x' : 'o';
        }
        ASSERT_GE(led.size(), 9u) << switches;
        expect_alternating(switches, 'x');
        const std::size_t cycles = (led.size() - 1) / 4;
        const double cycle_ms = (led[4 * cycles].at_s - led[0].at_s) * 1000 / static_cast<double>(cycles);
        EXPECT_NEAR(cycle_ms, 300, 60) << "over " << cycles << " cycles";
        EXPECT_NEAR((led[1].at_s - led[0].at_s) * 1000, 30, 15) << "the first flash";
        std::printf("the fault's blink: %.1f ms a cycle over %zu cycles\n", cycle_ms, cycles);
    }
};

TEST_F(FirmwareQemuFault, FaultShowsItsNameAndAddressAndBlinks)
{
    expect_fault_shown('f', true);
}

// The core cannot stack the frame (a bus error on each push): the handler, on a stack of its own,
// still shows the fault, without the address it cannot read, and blinks.
TEST_F(FirmwareQemuFault, FaultOnAStackOutsideRamShowsAndBlinks)
{
    expect_fault_shown('m', false);
}

struct booted_image {
    const char* name;
    const std::string* path;
};

void PrintTo(const booted_image& b, std::ostream* out)
{
    *out << b.name << " image";
}

class FirmwareQemuStart : public FirmwareQemu, public testing::WithParamInterface<booted_image> {};

// The start as QEMU's log of the guest's writes shows it: first DBGMCU_CR's low-power bits (all
// three clear, or DBG_SLEEP alone in an image for a debugger), then the watchdog's start, and only
// then the first clock register; HSEON in the same write as CSSON; PA3, USART2's RX, pulled up;
// and, once the board answers, the watchdog fed. QEMU reads DBGMCU_CR as 0 whatever was written,
// so a value written is all it can show of it (FirmwareImage shows the bits cleared).
TEST_P(FirmwareQemuStart, DebugUnitAndWatchdogComeBeforeTheClock)
{
    const std::string log = dir.file("writes");
    start(device_write_log_options(log), *GetParam().path);
    ASSERT_NO_FATAL_FAILURE(connect_when_ready());
    kill(board.pid, SIGTERM);
    ASSERT_TRUE(wait_exit(board, 10s));

    const std::vector<device_write> writes = device_writes(log);
    const std::size_t low_power = first_write(writes, [](const device_write& w) { return w.address == dbgmcu_cr; });
    const std::size_t watchdog_start =
        first_write(writes, [](const device_write& w) { return w.address == iwdg_kr && w.value == 0xcccc; });
    const std::size_t clock = first_write(writes, is_clock_register);
    ASSERT_LT(clock, writes.size()) << "no clock register written";
    EXPECT_LT(low_power, watchdog_start);
    EXPECT_LT(watchdog_start, clock) << "the watchdog started after the clock's first register";
    ASSERT_LT(low_power, writes.size()) << "DBGMCU_CR never written";
    EXPECT_EQ(writes[low_power].value, KVO_FW_DEBUG_SLEEP_IMAGES ? 1u : 0u);

    const std::size_t hse_on =
        first_write(writes, [](const device_write& w) { return w.address == rcc_cr && (w.value & 1u << 16) != 0; });
    ASSERT_LT(hse_on, writes.size()) << "HSEON never set";
    EXPECT_NE(writes[hse_on].value & 1u << 19, 0u) << "CSSON not in HSEON's write";

    const std::size_t pull =
        first_write(writes, [](const device_write& w) { return w.address == gpioa_pupdr && (w.value >> 6 & 3) == 1; });
    EXPECT_LT(pull, writes.size()) << "PA3 not pulled up";

    std::size_t feeds = 0;
    for (std::size_t i = clock; i < writes.size(); ++i) {
        feeds += writes[i].address == iwdg_kr && writes[i].value == 0xaaaa ? 1 : 0;
    }
    EXPECT_GE(feeds, 10u) << "the loop's passes feed the watchdog";
}

INSTANTIATE_TEST_SUITE_P(ByImage, FirmwareQemuStart,
                         testing::Values(booted_image{"qemu", &qemu_image}, booted_image{"nucleo", &nucleo_image}),
                         [](const auto& info) { return std::string(info.param.name); });

// QEMU does not emulate the GPIO port, but it logs every write to it: the LED pin is set through
// its set/reset register (GPIOA BSRR, offset 0x018) once at start (on, as the controller shows it,
// so that the first event, 'o', turns it off), then once per event.
TEST_F(FirmwareQemu, LedPinIsSwitchedAtEveryEvent)
{
    const std::string trace = dir.file("trace");
    start({"-d", "unimp", "-D", trace});
    ASSERT_NO_FATAL_FAILURE(connect_when_ready());
    send('1');
    std::vector<timed_byte> events;
    ASSERT_EQ(next_reply(events), 'a');
    const auto blinked = next_events(9, 5s);
    events.insert(events.end(), blinked.begin(), blinked.end());
    send('s');
    ASSERT_EQ(next_reply(events), 'a');
    EXPECT_EQ(read_for(replies.fd, 100ms), "");
    // QEMU writes its log out as it ends on SIGTERM.
    kill(board.pid, SIGTERM);
    ASSERT_TRUE(wait_exit(board, 10s));

    std::ifstream log(trace);
    std::string line;
    std::string led;  // one character per write of the LED pin: '1' on, '0' off
    while (std::getline(log, line)) {
        if (line.find("GPIOA: unimplemented device write (size 4, offset 0x018,") == std::string::npos) {
            continue;
        }
        if (line.find("value 0x00000020)") != std::string::npos) {
            led += '1';
        } else if (line.find("value 0x00200000)") != std::string::npos) {
            led += '0';
        } else {
            ADD_FAILURE() << "a write that is not the LED pin alone: " << line;
        }
    }
    std::string expected = "1";
    for (const char event : bytes_of(events)) {
        expected += event == 'x' ? '1' : '0';
    }
    EXPECT_EQ(led, expected) << "events \"" << bytes_of(events) << "\"";
}

// The mean period over about two seconds of events, so that the host's scheduling noise stays
// far below the 1 % allowed.
class FirmwareQemuPeriod : public FirmwareQemu, public testing::WithParamInterface<std::pair<char, int>> {};

TEST_P(FirmwareQemuPeriod, PeriodIsWithinOnePercentOfTheCommandedOne)
{
    const auto [command, period_ms] = GetParam();
    ASSERT_NO_FATAL_FAILURE(connect_when_ready());
    send(command);
    std::vector<timed_byte> before;
    ASSERT_EQ(next_reply(before), 'a');
    const std::size_t intervals = static_cast<std::size_t>((2000 + period_ms - 1) / period_ms);
    // The first event ends a period begun before the command: measure from it, not from the reply.
    const auto events = next_events(intervals + 1, milliseconds(period_ms * (intervals + 1) * 3 + 5000));
    ASSERT_EQ(events.size(), intervals + 1);
    expect_alternating(bytes_of(events), 'o');
    const double mean_ms =
        std::chrono::duration<double, std::milli>(events.back().at - events.front().at).count() / intervals;
    EXPECT_NEAR(mean_ms, period_ms, period_ms * 0.01) << "over " << intervals << " periods";
    std::printf("period %d ms: mean %.3f ms over %zu periods\n", period_ms, mean_ms, intervals);
}

INSTANTIATE_TEST_SUITE_P(ByCommand, FirmwareQemuPeriod,
                         testing::Values(std::pair{'1', 50}, std::pair{'2', 100}, std::pair{'3', 200},
                                         std::pair{'4', 500}, std::pair{'5', 1000}),
                         [](const auto& info) { return std::string(1, info.param.first); });

class FirmwareQemuStop : public FirmwareQemu, public testing::WithParamInterface<char> {};

// Stopped by 's', 'e' or 'b' after three events, the LED resumes with the other event than the
// last one before the stop. After 'b' one last event of its own pass may still come.
TEST_P(FirmwareQemuStop, AlternationGoesOnAcrossStopAndRestart)
{
    const char stop = GetParam();
    ASSERT_NO_FATAL_FAILURE(connect_when_ready());
    send('1');
    std::vector<timed_byte> events;
    ASSERT_EQ(next_reply(events), 'a');
    const auto first = next_events(3, 5s);
    events.insert(events.end(), first.begin(), first.end());
    send(stop);
    ASSERT_EQ(next_reply(events), expected_replies[static_cast<unsigned char>(stop)]);
    const std::string after_stop = read_for(replies.fd, 300ms);
    EXPECT_EQ(after_stop.find_first_not_of("ox"), std::string::npos) << after_stop;
    EXPECT_LE(after_stop.size(), stop == 'b' ? 1u : 0u) << "events after the stop: \"" << after_stop << "\"";
    std::string seen = bytes_of(events) + after_stop;
    expect_alternating(seen, 'o');

    send('h');
    std::vector<timed_byte> none;
    EXPECT_EQ(next_reply(none), 'h') << "the board serves on";
    EXPECT_TRUE(none.empty());

    send('2');
    ASSERT_EQ(next_reply(none), 'a');
    const auto resumed = next_events(2, 5s);
    seen += bytes_of(resumed);
    expect_alternating(seen, 'o');
}

INSTANTIATE_TEST_SUITE_P(ByStopCommand, FirmwareQemuStop, testing::Values('s', 'e', 'b'),
                         [](const auto& info) { return std::string(1, info.param); });

// The real controller with the board's FIFOs as its pipes, until its estimate of T settles at
// '3': 5000 ms over twice the 12 or 13 'x' of a five-second window.
// The firmware's acceptance: kvo-check's quick rules on the board's FIFOs, as a user runs it on
// a board of their own.
TEST_F(FirmwareQemu, KvoCheckQuickPassesOnTheFifos)
{
    start();
    const auto end = clock_type::now() + 10s;
    while (!(is_fifo(base + ".in") && is_fifo(base + ".out")) && clock_type::now() < end) {
        usleep(5000);
    }
    ASSERT_TRUE(is_fifo(base + ".in") && is_fifo(base + ".out")) << board.err_text;
    child_process check = spawn_with_pipes(check_program, {"--quick", base + ".in", base + ".out"});
    ASSERT_TRUE(wait_exit(check, 60s)) << check.out_text << check.err_text;
    EXPECT_EQ(exit_code(check), 0) << check.out_text << check.err_text;
    EXPECT_NE(check.out_text.find(quick_check_passed), std::string::npos) << check.out_text;
}

TEST_F(FirmwareQemu, ControllerDrivesTheEmulatedBoardToItsPeriod)
{
    ASSERT_NO_FATAL_FAILURE(connect());
    replies.close();
    commands.close();
    child_process controller = spawn_on_pty(controller_path(), {base + ".out", base + ".in"});
    const std::optional<status_drawing> ready = wait_for_answer_to_h(controller, 200ms);
    ASSERT_TRUE(ready) << "the board never answered the controller's 'h': " << controller.out_text;
    expect_period_shown(controller, ready->end, 30s);
    quit(controller);
}

TEST(FirmwareQemuTool, RefusesAPathThatIsNotAFifo)
{
    if (!installed("qemu-system-arm")) {
        GTEST_SKIP() << "qemu-system-arm is not installed (scripts/install-deps firmware)";
    }
    temp_dir dir;
    const std::string base = dir.file("board");
    {
        FILE* file = std::fopen((base + ".out").c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
    }
    child_process tool = spawn_with_pipes(qemu_board_tool, {"--image", "/nonexistent.elf", base});
    ASSERT_TRUE(wait_exit(tool, 10s));
    EXPECT_NE(exit_code(tool), 0);
    EXPECT_NE(tool.err_text.find(base + ".out exists and is not a FIFO"), std::string::npos) << tool.err_text;
    EXPECT_FALSE(exists(base + ".in")) << "nothing is made once a path is refused";
    struct stat info {};
    ASSERT_EQ(stat((base + ".out").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_size, 0);
}

// Every process whose command line holds `needle` as one of its arguments.
std::vector<pid_t> processes_with_argument(const std::string& needle)
{
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream cmdline(entry.path() / "cmdline");
        std::string argument;
        while (std::getline(cmdline, argument, '\0')) {
            if (argument == needle) {
                found.push_back(static_cast<pid_t>(std::stol(name)));
                break;
            }
        }
    }
    return found;
}

// scripts/run --qemu: the emulated board in the simulator's place, the controller on this
// terminal; 'q' ends both.
TEST(FirmwareQemuRun, RunScriptDrivesTheEmulatedBoard)
{
    const std::string missing = missing_part();
    if (!missing.empty()) {
        GTEST_SKIP() << missing;
    }
    temp_dir dir;
    const std::string base = dir.file("board");
    // The programs and the image of this build: the script builds nothing.
    const std::string build_dir = std::filesystem::path(controller_path()).parent_path().parent_path();
    setenv("KVO_BUILD_DIR", build_dir.c_str(), 1);
    // The log's directory, which the run command keeps for the user, goes with the test's own.
    setenv("TMPDIR", dir.path.c_str(), 1);
    child_process run = spawn_on_pty(source_dir + "/scripts/run",
                                     {"--qemu", "--no-tmux", base + ".in", base + ".out"});
    unsetenv("TMPDIR");
    const std::optional<status_drawing> answered = wait_for_answer_to_h(run, 200ms);
    ASSERT_TRUE(answered) << run.out_text << run.err_text;
    send_keys(run, "1");
    EXPECT_TRUE(wait_for_drawing(run, [](const status_drawing& d) { return d.received == 'x'; }, 5s, answered->end))
        << "no LED event from the emulated board";
    EXPECT_FALSE(processes_with_argument("pipe:" + base).empty()) << "QEMU runs on the test's pipes";
    send_keys(run, "q");
    ASSERT_TRUE(wait_exit(run, 15s)) << run.out_text;
    EXPECT_EQ(exit_code(run), 0) << run.err_text;
    const auto qemu_end = clock_type::now() + 5s;
    while (!processes_with_argument("pipe:" + base).empty() && clock_type::now() < qemu_end) {
        usleep(20000);
    }
    EXPECT_TRUE(processes_with_argument("pipe:" + base).empty()) << "QEMU outlived the script";
}

// QEMU's pipe device names the pair itself: any other pair is refused before anything is made.
TEST(FirmwareQemuRun, RunScriptRefusesPipesThatAreNotBaseInAndOut)
{
    temp_dir dir;
    // The programs of this build: the script builds nothing.
    const std::string build_dir = std::filesystem::path(controller_path()).parent_path().parent_path();
    setenv("KVO_BUILD_DIR", build_dir.c_str(), 1);
    child_process run = spawn_with_pipes(source_dir + "/scripts/run",
                                         {"--qemu", "--no-tmux", dir.file("a.in"), dir.file("b.out")});
    ASSERT_TRUE(wait_exit(run, 10s));
    EXPECT_EQ(exit_code(run), 2);
    EXPECT_NE(run.err_text.find("with --qemu the pipes must be BASE.in and BASE.out"), std::string::npos)
        << run.err_text;
    EXPECT_FALSE(exists(dir.file("a.in")));
    EXPECT_FALSE(exists(dir.file("b.out")));
}

}  // namespace
