// What the controller and the simulator print when they refuse a pipe, as their manuals give it,
// for the tests to expect word for word.
#pragma once

#include <string>

namespace kvo_test {

// "Cannot open named pipe port PATH\n": the fixed line, alone.
std::string pipe_refusal(const std::string& path);

// The fixed line, then the line `reason` (without its indent and newline) that says why.
std::string pipe_refusal(const std::string& path, const std::string& reason);

// The second lines of a path that is no pipe: a directory, and a regular file or a block device
// as the end a program writes.
inline constexpr const char* directory_reason = "it is a directory, not a FIFO";
inline constexpr const char* overwritten_reason =
    "it is a regular file or a block device, which the bytes this program writes would overwrite";

// The fixed line for the missing `path`, and the line that says how to make both pipes.
std::string missing_pipe_refusal(const std::string& path, const std::string& command, const std::string& reply);

}  // namespace kvo_test
