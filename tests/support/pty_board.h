// A board played on the master side of a new pseudo-terminal pair, whose slave stands for the
// board's serial port (/dev/ttyACM0) to the program under test, kvo-link or socat.
#pragma once

#include "temp_dir.h"

#include <string>

namespace kvo_test {

// Settings as openpty leaves them (cooked, echoing). The caller keeps the slave open too, so that
// the master never reports a hang-up before the program has opened the slave, and so that the
// settings stay observable after it ends.
struct pty_board {
    scoped_fd master;  // non-blocking: the board's side
    scoped_fd slave;
    std::string slave_path;
};

// Both ends close on exec: a child that held the master would hold the board. Throws when no
// pseudo-terminal can be made.
pty_board plug_pty_board();

}  // namespace kvo_test
