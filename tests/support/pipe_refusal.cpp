/*
 * Builds the refusal texts by nesting: the longer forms begin with the one-argument form, so the
 * fixed line is worded once, and every text ends in a newline.
 */
#include "pipe_refusal.h"

namespace kvo_test {

std::string pipe_refusal(const std::string& path)
{
    return "Cannot open named pipe port " + path + "\n";
}

std::string pipe_refusal(const std::string& path, const std::string& reason)
{
    return pipe_refusal(path) + "  " + reason + "\n";
}

std::string missing_pipe_refusal(const std::string& path, const std::string& command, const std::string& reply)
{
    return pipe_refusal(path) + "  it does not exist: make both pipes with mkfifo -m 600 " + command + " " + reply +
           ", or let kvo-led-run make them\n";
}

}  // namespace kvo_test
