// A child with a /tmp of its own: it runs in a mount namespace of its own, where a directory of the
// test is mounted on /tmp. So a program's built-in paths below /tmp are the test's, whatever the
// machine's /tmp holds, and the machine's files there are never touched. Root gets the namespace
// as it is; a user who is not root gets it inside a user namespace, where the kernel allows one,
// and stays the same user there. Also the state of a file in one line, to show that a run left it
// as it was.
#pragma once

#include "child_process.h"
#include "temp_dir.h"

#include <string>
#include <vector>

namespace kvo_test {

/// Why no child can be given a /tmp of its own here (the step that failed and its error), or ""
/// when one can. A test that needs one skips with this reason.
std::string own_tmp_refusal();

/// Starts `program` as spawn_on_pty does, with `tmp` mounted on its /tmp: a file that the test
/// makes as tmp.file("x") is "/tmp/x" to the child, and paths in `args` are the child's. Throws
/// where own_tmp_refusal() gives a reason.
child_process spawn_on_pty_with_tmp(const temp_dir& tmp, const std::string& program,
                                    const std::vector<std::string>& args);

/// Starts `program` as spawn_with_pipes does, with `tmp` mounted on its /tmp.
child_process spawn_with_pipes_with_tmp(const temp_dir& tmp, const std::string& program,
                                        const std::vector<std::string>& args);

/// Runs this test program again with `gtest_filter` (cases that start a program on its default
/// paths) in a child whose /tmp holds someone else's kvoa-hw9.in and kvoa-hw9.out: first FIFOs of
/// mode 600, then regular files of mode 644 with content. Returns "" when each run passed
/// `passed` cases, skipped none, and left both files as they were; else what went wrong, with the
/// run's output.
std::string rerun_over_planted_defaults(const std::string& gtest_filter, int passed, milliseconds deadline);

/// The file at `path` (not followed, if a link) in one line, as anything that replaced, wrote,
/// truncated, re-moded or re-owned it would change: "absent", or its inode, type and mode, owner,
/// size, times of change and, for a regular file, its content.
std::string file_state(const std::string& path);

}  // namespace kvo_test
