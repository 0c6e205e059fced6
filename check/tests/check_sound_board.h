// A sound board of the test's own on the master side of a pseudo-terminal, whose slave is the
// board's serial port to kvo-check, given as a device or behind ser2net: the board's pass (board/)
// run every 10 ms of the monotonic clock by a thread of the test, one command a pass, as the
// firmware runs it on its tick. It has no road and no habits: a board with those, in a process of
// its own, is check_pty_board.h's.
#pragma once

#include "test_support.h"

#include <atomic>
#include <thread>

namespace check_test {

using namespace kvo_test;

struct pty_sound_board {
    pty_board pty;  // its slave set raw, so that no byte of the board's is echoed back to it
    std::atomic<bool> stop{false};
    std::thread passes;

    /// Plugs the pseudo-terminal and starts the passes.
    pty_sound_board();
    /// Ends the passes, then closes both sides.
    ~pty_sound_board();
    pty_sound_board(const pty_sound_board&) = delete;
    pty_sound_board& operator=(const pty_sound_board&) = delete;
};

}  // namespace check_test
