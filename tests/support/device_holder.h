// Another program that holds a serial device locked, as a serial terminal does: a process of the
// test's own, under a name of its own, so that what kvo-link and kvo-check say of the holder can
// be checked against a pid and a name that the test knows.
#pragma once

#include "child_process.h"

#include <string>

namespace kvo_test {

// The name the holder runs under (its /proc/PID/comm).
constexpr const char* device_holder_name = "kvo-holder";

// Starts a process that opens `path` (O_NOCTTY) and takes flock (LOCK_EX) on it, and returns once
// it holds it, under `name` (at most 15 bytes, any bytes but NUL: a hostile process chooses its own).
// Throws when it could not. Killing the process (or its child_process ending) lets go.
child_process hold_device(const std::string& path, const std::string& name = device_holder_name);

// What the programs say of `path` held by `holder`: "cannot use PATH: held by kvo-holder (pid N)".
std::string held_text(const std::string& path, const child_process& holder);

}  // namespace kvo_test
