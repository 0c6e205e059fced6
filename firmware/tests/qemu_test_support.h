// What the tests of the emulated board share, on FIFOs and on a pseudo-terminal: whether this
// machine can boot it, the board's bytes as they come (LED events apart from replies), and the
// real controller waiting for the board's answer, for the period it shows and for its end.
#pragma once

#include "test_support.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qemu_test {

using namespace kvo_test;

using clock_type = std::chrono::steady_clock;

inline const std::string qemu_image = KVO_QEMU_IMAGE;
inline const std::string qemu_board_tool = KVO_QEMU_BOARD_TOOL;
inline const std::string check_program = KVO_CHECK_PATH;

/// The line kvo-check ends a --quick run with when every rule passed.
inline const std::string quick_check_passed = "6 rules: 6 passed, 0 failed, 0 not run in ";
/// And a full run.
inline const std::string full_check_passed = "12 rules: 12 passed, 0 failed, 0 not run in ";

/// Whether `program` is found on the PATH.
bool installed(const std::string& program);

/// Why the emulated board cannot run here, or "" when it can.
std::string missing_part();

/// Whether the board's byte is an LED event ('o' or 'x') rather than a reply.
bool is_event(char byte);

struct timed_byte {
    clock_type::time_point at;
    char byte;
};

/// The next reply on `fd`, with the LED events that came before it added to `events`; 0 on
/// time-out.
char next_reply(int fd, std::vector<timed_byte>& events, milliseconds deadline = 5s);

/// The bytes of `events`, in order.
std::string bytes_of(const std::vector<timed_byte>& events);

/// Fails the test at the first of `events` that breaks the alternation begun by `first`.
void expect_alternating(const std::string& events, char first);

/// Sends 'h' on `commands` until an 'h' comes back on `replies`, `per_try` for each, within 20 s:
/// bytes that reach the board before its firmware has enabled the USART are lost. Once answered,
/// reads until nothing has come for 150 ms (an 'h' still on its way comes back within a few
/// passes; the board says nothing else). False when no answer came.
bool board_answers(int commands, int replies, milliseconds per_try);

/// Presses 'h' on the controller's terminal until a drawing shows the board's 'h', `per_try` for
/// each, within 20 s. That drawing, or nothing when none came.
std::optional<status_drawing> wait_for_answer_to_h(child_process& controller, milliseconds per_try);

/// The last `count` bytes of `text`: enough of a status line's drawings to show a failure.
std::string last_of(const std::string& text, std::size_t count = 600);

/// '3', then the controller's status line from `from` on until T settles at 192 or 208 ms
/// (5000 ms over twice the 12 or 13 'x' of a five-second window), within `deadline`.
void expect_period_shown(child_process& controller, std::size_t from, milliseconds deadline);

/// 'q', and the controller's end with status 0.
void quit(child_process& controller);

/// One write of the guest to a device (a register of a peripheral, emulated or not, or of the
/// core's own), as QEMU logs it, with the host's time of it.
struct device_write {
    double at_s;
    uint32_t address;
    uint32_t value;
};

/// QEMU's options that log each write of the guest to a device into `file`, with its time. QEMU
/// writes the log out as it ends (SIGTERM).
std::vector<std::string> device_write_log_options(const std::string& file);

/// The writes that `file` logs, in their order.
std::vector<device_write> device_writes(const std::string& file);

}  // namespace qemu_test
