// The board's side of a controller run, played by a test.
#pragma once

#include "temp_dir.h"

#include <chrono>
#include <string>

namespace kvo_test {

// Both FIFOs in a private dir, and the board's two ends.
struct board_side {
    temp_dir dir;
    std::string reply = dir.fifo("reply");      // the controller's first argument
    std::string command = dir.fifo("command");  // the controller's second argument
    scoped_fd commands;                         // read end of the command pipe
    scoped_fd replies;                          // write end of the reply pipe
    // Opens the two ends as the board does, read end first. The controller must be started first:
    // until then nobody reads the reply pipe. False when it did not open the reply pipe in time.
    bool connect(std::chrono::milliseconds deadline);
    // What the controller has written and the board not yet read, taken without waiting.
    std::string unread_commands();
};

}  // namespace kvo_test
