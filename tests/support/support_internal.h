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

// A child's own /tmp, worked out in the parent: between fork and exec only system calls are safe.
struct tmp_plan {
    std::string dir;      // mounted on the child's /tmp
    std::string uid_map;  // the lines of a user namespace's maps: this user as itself
    std::string gid_map;
    // The entry of the machine's /tmp that holds this test's build tree (/tmp/cc1 for a tree under
    // /tmp/cc1/build), or empty when the tree lies elsewhere: the mount would hide the programs.
    std::string kept_path;
};

tmp_plan plan_tmp(const std::string& dir);

// What enter_own_tmp did not get: which of its steps (an index) and its errno; error 0: none.
struct tmp_failure {
    int step = 0;
    int error = 0;
};

// In a child after fork: into a mount namespace of its own, inside a user namespace of its own
// where the mount namespace alone is refused; every mount private to it, so that nothing mounted
// reaches the machine's; then plan.dir on /tmp. Only system calls.
tmp_failure enter_own_tmp(const tmp_plan& plan);

}  // namespace kvo_test::detail
