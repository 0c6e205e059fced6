/*
 * Plays the two sides around a kvo-link process: a pseudo-terminal behind a replaceable symbolic
 * link is the board, and two FIFOs are the controller. link_run::start lays that link, spawns the
 * program and returns once its ready text is on stderr; to_board and from_board then write at one
 * side and read at the other, and stop ends the child. make_untaken builds the terminals that must
 * be refused, and refusal_text gives the message for the same device and kind, so the two change
 * together.
 */
#include "link_test_board.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvo_link_test {

std::string link_program()
{
    return KVO_LINK_PATH;
}

void point_link(const std::string& link, const std::string& target)
{
    const std::string fresh = link + ".new";
    // A leftover from a broken run would make symlink fail with EEXIST. The rename then replaces
    // the old name atomically, so a program polling the path meets the old target or the new one,
    // not a gap.
    unlink(fresh.c_str());
    if (symlink(target.c_str(), fresh.c_str()) != 0 || rename(fresh.c_str(), link.c_str()) != 0) {
        throw std::runtime_error("cannot point " + link + " at " + target);
    }
}

void unplug(pty_board& board, const std::string& link)
{
    unlink(link.c_str());
    board.master.close();
    board.slave.close();
}

std::string read_exactly(int fd, std::size_t count, milliseconds deadline, milliseconds quiet)
{
    std::string bytes = read_bytes(fd, count, deadline);
    // A short result means the deadline passed. Once the count is reached, one more byte is tried
    // for: with count 1, "h" followed by "x" returns "hx", and a comparison with "h" fails.
    if (bytes.size() == count) {
        bytes += read_bytes(fd, 1, quiet);
    }
    return bytes;
}

std::size_t write_within(int fd, const std::string& bytes, milliseconds deadline)
{
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const auto end = std::chrono::steady_clock::now() + deadline;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
            continue;
        }
        // A full queue (EAGAIN) or an interrupted call is tried again until the deadline; another
        // error ends the loop, and the count so far is still returned.
        if (written < 0 && errno != EAGAIN && errno != EINTR) {
            break;
        }
        const auto left = std::chrono::duration_cast<milliseconds>(end - std::chrono::steady_clock::now());
        if (left <= 0ms) {
            break;
        }
        pollfd entry{fd, POLLOUT, 0};
        // The cast above rounds down, so 1 ms is added to keep poll from waking before the end.
        // Slices stop at 100 ms: 30 ms left waits up to 31, 250 left waits up to 100 and then
        // writes again.
        poll(&entry, 1, static_cast<int>(std::min<long long>(left.count() + 1, 100)));
    }
    // O_NONBLOCK belongs to the open file description, so duplicates of the descriptor would keep
    // it too if it were not put back.
    fcntl(fd, F_SETFL, flags);
    return done;
}

std::string file_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool wait_for_file_count(const std::string& path, const std::string& needle, std::size_t count, milliseconds deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    // A file that does not exist yet reads as "" and is simply waited for. More than `count`
    // matches also pass, so a test that needs an exact number counts again itself.
    while (count_of(file_text(path), needle) < count) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        usleep(5000);
    }
    return true;
}

namespace {

// refusal_text spells this number out in its messages.
constexpr uid_t nobody = 65534;

}  // namespace

bool untaken_needs_root(untaken kind)
{
    return kind == untaken::foreign_terminal || kind == untaken::foreign_link;
}

untaken_device make_untaken(untaken kind, const temp_dir& dir)
{
    untaken_device device;
    if (kind == untaken::session_terminal) {
        device.session = spawn_on_pty("/bin/sleep", {"60"});
        // Borrowed, here and for the board below: the descriptor belongs to the session or board
        // in the same struct and is good only while that keeps it open.
        device.slave_fd = device.session.terminal_slave.fd;
        char name[256];
        if (ttyname_r(device.slave_fd, name, sizeof name) != 0) {
            throw std::runtime_error("the session's terminal has no name");
        }
        device.path = name;
        return device;
    }
    device.board = plug_pty_board();
    device.slave_fd = device.board.slave.fd;
    device.path = device.board.slave_path;
    switch (kind) {
    case untaken::foreign_terminal:
        if (chown(device.path.c_str(), nobody, nobody) != 0) {
            throw std::runtime_error("cannot give " + device.path + " to nobody");
        }
        break;
    case untaken::foreign_link: {
        // As /tmp is, but owned by the other user, so that the kernel's protected_symlinks, where
        // it is on, lets the link be followed and the refusal is kvo-link's own.
        const std::string shared = dir.file("shared");
        device.planted = shared + "/board";
        // mkdir's mode is cut by the umask (022 leaves 0755), hence the chmod. lchown gives away
        // the link itself, where chown would follow it to the terminal.
        if (mkdir(shared.c_str(), 0777) != 0 || chmod(shared.c_str(), 01777) != 0 ||
            chown(shared.c_str(), nobody, nobody) != 0 || symlink(device.path.c_str(), device.planted.c_str()) != 0 ||
            lchown(device.planted.c_str(), nobody, nobody) != 0) {
            throw std::runtime_error("cannot plant " + device.planted);
        }
        device.path = device.planted;
        break;
    }
    case untaken::held:
        device.holder = hold_device(device.path);
        break;
    case untaken::session_terminal:
        break;
    }
    return device;
}

std::string refusal_text(const untaken_device& device, untaken kind, const std::string& given)
{
    switch (kind) {
    case untaken::session_terminal:
        return given + " is the terminal of a running session (process " + std::to_string(device.session.pid) +
               "), not a board";
    case untaken::foreign_terminal:
        return given + " is a terminal of another user (uid 65534), not a board";
    case untaken::foreign_link:
        // A test that points its own link at the planted one reaches the terminal in two hops, and
        // then the message names both paths.
        return given == device.planted
                   ? given + " is a symbolic link made by another user (uid 65534), not a board's name"
                   : given + " goes through " + device.planted + ", a symbolic link made by another user (uid 65534)";
    case untaken::held:
        return held_text(given, device.holder);
    }
    return "";
}

void link_run::start(const std::vector<std::string>& options, bool plugged, const std::string& ready)
{
    if (plugged) {
        board = plug_pty_board();
        point_link(device, board.slave_path);
    }
    std::vector<std::string> args = options;
    args.insert(args.end(), {device, command, reply});
    if (!launcher.empty()) {
        // Both inserts go to the front, so the link's path goes in first: launcher {"unshare",
        // "-m"} runs unshare with -m, the link's path, the options, then the three paths.
        args.insert(args.begin(), link_program());
        args.insert(args.begin(), launcher.begin() + 1, launcher.end());
    }
    // The link waits for a controller until somebody reads the reply pipe, so this end is open
    // before the wait for the command pipe.
    reply_in = scoped_fd(open_fifo_read(reply));
    link = spawn_with_pipes(launcher.empty() ? link_program() : launcher.front(), args);
    command_out = scoped_fd(open_fifo_write(command, 10s));
    ASSERT_GE(command_out.fd, 0) << "kvo-link never opened the command pipe: " << link.err_text;
    // Said once the line is set: from here no byte meets the cooked terminal.
    ASSERT_TRUE(wait_for_text(link, stream::err, ready, 10s)) << link.err_text;
}

// For a link that already runs: no ready text is awaited and the board is left as it is. A failed
// ASSERT returns from this function only, so callers wrap it, like start, in
// ASSERT_NO_FATAL_FAILURE.
void link_run::connect_controller()
{
    reply_in = scoped_fd(open_fifo_read(reply));
    command_out = scoped_fd(open_fifo_write(command, 10s));
    ASSERT_GE(command_out.fd, 0);
}

std::string link_run::to_board(const std::string& bytes)
{
    write_bytes(command_out.fd, bytes);
    return read_exactly(board.master.fd, bytes.size());
}

std::string link_run::from_board(const std::string& bytes)
{
    write_bytes(board.master.fd, bytes);
    return read_exactly(reply_in.fd, bytes.size());
}

bool link_run::stop(int signal)
{
    // The exit code means something only once the child has ended, so it is looked at second.
    return end_by_signal(link, signal, 10s) && exit_code(link) == 0;
}

}  // namespace kvo_link_test
