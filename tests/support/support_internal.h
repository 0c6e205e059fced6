// What the support library's own files share and its users need not see.
#pragma once

#include "child_process.h"

#include <chrono>
#include <string>

namespace kvo_test::detail {

using clock_type = std::chrono::steady_clock;

// Throws std::runtime_error with `what` and errno's text: a failed system call ends the test
// (GoogleTest reports the exception) or the benchmark (its main catches it).
[[noreturn]] void fail(const std::string& what);

// Milliseconds from now to `end`, 0 once it has passed: a poll timeout.
int remaining_ms(clock_type::time_point end);

// The descriptor the child's terminal or stdout is read from.
scoped_fd& output_of(child_process& child);

// Reads what has come on the child's terminal or stdout, and when, without waiting.
void take_output(child_process& child);

// Reads what has come on the child's stderr, without waiting.
void take_errors(child_process& child);

}  // namespace kvo_test::detail
