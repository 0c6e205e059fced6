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

// A terminal that kvo-link must not take for the board, as another program or another user leaves
// it: somebody's session (a child whose controlling terminal it is), another user's
// pseudo-terminal, a symbolic link of another user's in a shared sticky directory (to a terminal
// that would do), or one that another program holds locked.
enum class untaken { session_terminal, foreign_terminal, foreign_link, held };

struct untaken_device {
    pty_board board;        // the terminal behind it, but for a session's
    child_process session;  // session_terminal: the child on its own pseudo-terminal
    child_process holder;   // held: the other program, which holds it locked
    int slave_fd = -1;      // the terminal's slave side, to observe its settings
    std::string path;       // what names it: the terminal, or the planted link
    std::string planted;    // foreign_link: the other user's link
};

// Whether making `kind` needs root (a file given to another user).
bool untaken_needs_root(untaken kind);

// Makes one in `dir` (a shared directory in it, for a planted link).
untaken_device make_untaken(untaken kind, const temp_dir& dir);

// What kvo-link says of it when it is reached by `given`, without "kvo-link: " and the end of the line.
std::string refusal_text(const untaken_device& device, untaken kind, const std::string& given);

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
    // A command that the link is started through (its program and arguments, the link's own path
    // and arguments appended), such as unshare with a mount of its own; empty: the link itself.
    std::vector<std::string> launcher;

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
