// What the controller and the simulator print when they refuse a pipe, as their manuals give it,
// for the tests to expect word for word.
#pragma once

#include <string>

namespace kvo_test {

// "Cannot open named pipe port PATH\n": the fixed line, alone.
std::string pipe_refusal(const std::string& path);

// The fixed line for the missing `path`, and the line that says how to make both pipes.
std::string missing_pipe_refusal(const std::string& path, const std::string& command, const std::string& reply);

}  // namespace kvo_test
