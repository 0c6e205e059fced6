// Test support for kvo-link: a board played on the master side of a pseudo-terminal pair, the
// symbolic link that stands for /dev/serial/by-id, and the controller's two pipe ends.
#pragma once

#include "test_support.h"

#include <csignal>
#include <string>
#include <vector>

namespace kvo_link_test {

using namespace kvo_test;

std::string link_program();

// Points `link` at `target`, replacing what is there in one step, as udev re-makes a by-id link.
void point_link(const std::string& link, const std::string& target);

// Unplugs as a USB board goes: the by-id link first, then the device (the slave hangs up).
void unplug(pty_board& board, const std::string& link);

// Reads exactly what `count` bytes arrive on `fd` within `deadline`, then `quiet` more to catch
// anything extra.
std::string read_exactly(int fd, std::size_t count, milliseconds deadline = 10s, milliseconds quiet = 100ms);

// Writes as much of `bytes` as `fd` takes until `deadline`, never waiting in a write (a side that
// takes nothing must fail the test, not hang it). Returns how many bytes were written.
std::size_t write_within(int fd, const std::string& bytes, milliseconds deadline);

// The text of a file, "" when it cannot be read.
std::string file_text(const std::string& path);

// Waits until the file holds `needle` `count` times, re-reading it until the deadline.
bool wait_for_file_count(const std::string& path, const std::string& needle, std::size_t count, milliseconds deadline);

// A running kvo-link between the test's board and the test's controller ends.
struct link_run {
    temp_dir dir;
    std::string command = dir.fifo("command");
    std::string reply = dir.fifo("reply");
    std::string device = dir.file("usb-STMicroelectronics_STM32_STLink_0668FF-if02");
    pty_board board;
    scoped_fd reply_in;     // the controller's read end, opened first as the controller does
    scoped_fd command_out;  // the controller's write end
    child_process link;

    // Plugs a board behind `device` unless `plugged` is false, starts kvo-link with `options` before
    // the paths, and connects as a controller. `ready` is the text on stderr that says it runs.
    void start(const std::vector<std::string>& options = {}, bool plugged = true,
               const std::string& ready = "kvo-link: board on ");
    // Opens the controller's two ends again, read end first.
    void connect_controller();
    // Commands in, and what the board got; the board's bytes out, and what the controller got.
    std::string to_board(const std::string& bytes);
    std::string from_board(const std::string& bytes);
    // SIGTERM (or `signal`) and the orderly end: false when it did not end in time or not with 0.
    bool stop(int signal = SIGTERM);
};

}  // namespace kvo_link_test
