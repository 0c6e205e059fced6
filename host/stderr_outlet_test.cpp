// Standard error that takes nothing: the ring's room, a row per way it fills and wraps; and the
// outlet in a child process of the test's, on a pipe whose reader has stopped and on a terminal
// stopped by Ctrl-S (IXON), where no message may wait, the lines that found no room are counted,
// and said once all has gone again.
#include "stderr_outlet.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

std::string waiting(const outlet_ring& ring)
{
    std::string text;
    outlet_ring copy = ring;
    for (;;) {
        const char* bytes = nullptr;
        const std::size_t length = ring_front(copy, &bytes);
        if (length == 0) {
            return text;
        }
        text.append(bytes, length);
        ring_consume(&copy, length);
    }
}

TEST(StderrOutlet, TheRingKeepsWholeLinesInOrderAndRefusesWhatDoesNotFit)
{
    auto ring = std::make_unique<outlet_ring>();
    EXPECT_TRUE(ring_put(ring.get(), "one\n", 4));
    EXPECT_TRUE(ring_put(ring.get(), "two\n", 4));
    EXPECT_EQ(waiting(*ring), "one\ntwo\n");
    ring_consume(ring.get(), 2);
    EXPECT_EQ(waiting(*ring), "e\ntwo\n");
    // Filled to the last byte, past the end of its room: nothing more fits, not even a byte.
    const std::string filler(outlet_room - ring->length, 'f');
    EXPECT_TRUE(ring_put(ring.get(), filler.data(), filler.size()));
    EXPECT_FALSE(ring_put(ring.get(), "x", 1));
    EXPECT_EQ(waiting(*ring), "e\ntwo\n" + filler);
    // Room made at the front takes a line that wraps round the end, whole.
    ring_consume(ring.get(), 6);
    EXPECT_FALSE(ring_put(ring.get(), "seven..", 7)) << "one byte more than the room";
    EXPECT_TRUE(ring_put(ring.get(), "six...", 6));
    EXPECT_EQ(waiting(*ring), filler + "six...");
    const char* bytes = nullptr;
    EXPECT_LT(ring_front(*ring, &bytes), ring->length) << "the wrapped part lies apart";
    ring_consume(ring.get(), ring->length);
    EXPECT_EQ(ring_front(*ring, &bytes), 0u);
    EXPECT_EQ(ring->start, 0u);
}

constexpr int lines_said = 4000;  // of 100 bytes: more than a pipe or a terminal and the ring hold
constexpr int child_failed = 99;

// In the child, with standard error on what takes nothing: every line said at once, however
// many find no room; reports how many were dropped through `report_fd`, then waits for room
// until all has gone (`go_fd` says when the parent reads again) and ends.
[[noreturn]] void say_into_a_stall(int report_fd, int go_fd)
{
    stderr_outlet_open("outlet-test");
    const auto start = std::chrono::steady_clock::now();
    int dropped = 0;
    for (int i = 0; i < lines_said; ++i) {
        char line[101];
        snprintf(line, sizeof line, "%-98d.\n", i);
        if (stderr_outlet_put(line, 100) == outlet_put_result::no_room) {
            ++dropped;
        }
    }
    const auto took = std::chrono::steady_clock::now() - start;
    if (took > std::chrono::seconds(5) || write(report_fd, &dropped, sizeof dropped) != sizeof dropped) {
        _exit(child_failed);
    }
    char go = 0;
    if (read(go_fd, &go, 1) != 1) {
        _exit(child_failed);
    }
    for (int waits = 0; waits < 200 && stderr_outlet_poll_fd() >= 0; ++waits) {
        pollfd entry{stderr_outlet_poll_fd(), POLLOUT, 0};
        poll(&entry, 1, 50);
        stderr_outlet_flush();
    }
    stderr_outlet_close(-1, 0);
    _exit(stderr_outlet_error() == 0 ? 0 : child_failed);
}

// Reads `fd` until end of file or 20 s.
std::string read_all(int fd)
{
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd entry{fd, POLLIN, 0};
        if (poll(&entry, 1, 100) <= 0) {
            continue;
        }
        char bytes[4096];
        const ssize_t got = read(fd, bytes, sizeof bytes);
        if (got <= 0) {
            break;
        }
        text.append(bytes, static_cast<std::size_t>(got));
    }
    return text;
}

TEST(StderrOutlet, NothingWaitsForStandardErrorThatTakesNothingAndTheLossIsSaidOnce)
{
    for (const bool terminal : {false, true}) {
        SCOPED_TRACE(terminal ? "a terminal stopped by Ctrl-S" : "a pipe whose reader has stopped");
        int err[2];  // [0] the test's end, [1] the child's standard error
        if (terminal) {
            ASSERT_EQ(openpty(&err[0], &err[1], nullptr, nullptr, nullptr), 0);
            termios settings{};
            ASSERT_EQ(tcgetattr(err[1], &settings), 0);
            cfmakeraw(&settings);
            settings.c_iflag |= IXON;
            ASSERT_EQ(tcsetattr(err[1], TCSANOW, &settings), 0);
            ASSERT_EQ(write(err[0], "\x13", 1), 1);  // Ctrl-S
        } else {
            ASSERT_EQ(pipe(err), 0);
        }
        int report[2];
        int go[2];
        ASSERT_EQ(pipe(report), 0);
        ASSERT_EQ(pipe(go), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            dup2(err[1], STDERR_FILENO);
            close(err[0]);
            say_into_a_stall(report[1], go[0]);
        }
        close(err[1]);
        close(report[1]);
        close(go[0]);
        pollfd entry{report[0], POLLIN, 0};
        ASSERT_EQ(poll(&entry, 1, 10000), 1) << "the child waited in a write";
        int dropped = -1;
        ASSERT_EQ(read(report[0], &dropped, sizeof dropped), static_cast<ssize_t>(sizeof dropped));
        EXPECT_GT(dropped, 0);
        if (terminal) {
            ASSERT_EQ(write(err[0], "\x11", 1), 1);  // Ctrl-Q
        }
        ASSERT_EQ(write(go[1], "g", 1), 1);
        // A terminal's master gives EIO, not end of file, once the child has gone: the end all the same.
        const std::string text = read_all(err[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        const std::string said =
            "outlet-test: standard error took nothing for a while: " + std::to_string(dropped) + " lines were dropped\n";
        ASSERT_GE(text.size(), said.size()) << text.size();
        EXPECT_EQ(text.substr(text.size() - said.size()), said);
        const std::string lines = text.substr(0, text.size() - said.size());
        EXPECT_EQ(lines.size(), static_cast<std::size_t>(lines_said - dropped) * 100) << "lines cut or lost";
        EXPECT_EQ(text.find("outlet-test:"), text.size() - said.size()) << "said more than once";
        close(err[0]);
        close(report[0]);
        close(go[1]);
    }
}

}  // namespace
