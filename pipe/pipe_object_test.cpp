// The end that is judged is the end that is opened: another user's regular file is refused as her
// FIFO is, a FIFO that she makes and takes away again under the path while a program opens it never
// holds the program in its open, and where /proc is not mounted the program refuses rather than
// open the path again. Another user is played through setpriv, which needs root; the swap and the
// mount namespace are skipped elsewhere, with the reason.
#include "pipe_ends.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kvo_test;
using namespace std::chrono_literals;

namespace {

// Ends the test child's loop on a hang: longer than any run of the loop takes, and a hang must fail.
constexpr unsigned child_alarm_s = 60;

TEST(PipeObject, AnotherUsersRegularFileIsRefusedAsAReadEndTheUsersOwnIsRead)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "making a file of another user needs root";
    }
    temp_dir dir;
    const std::string own = dir.file("own");
    const std::string hers = dir.file("hers");
    std::ofstream(own) << "hhh3";
    std::ofstream(hers) << "hhh3";
    ASSERT_EQ(chown(hers.c_str(), other_user, other_user), 0);
    pipe_fault fault = pipe_fault::held;
    EXPECT_EQ(open_read_end(hers.c_str(), &fault), -1);
    EXPECT_EQ(fault, pipe_fault::foreign_owner);
    const scoped_fd taken(open_read_end(own.c_str(), &fault));
    EXPECT_GE(taken.fd, 0);
    EXPECT_EQ(fault, pipe_fault::none);
}

// How the runs of the loop below ended.
struct swap_tally {
    int refused = 0;  // her FIFO, judged and refused
    int missing = 0;  // nothing there at the moment of the look
    int opened = 0;   // an open that returned a descriptor: must never happen
};

// Root's opens of the write end, `runs` times, while she makes her FIFO at `path` and takes it
// away again in a loop. An open that waited on her FIFO would wait for ever: nobody reads it.
TEST(PipeObject, AFifoSwappedInByAnotherUserNeverHoldsTheWriteEndsOpen)
{
    const std::string refusal = other_user_refusal();
    if (!refusal.empty()) {
        GTEST_SKIP() << refusal;
    }
    constexpr int runs = 2000;
    temp_dir dir;
    const std::string path = shared_directory(dir) + "/kvoa-hw9.out";
    child_process swapper = spawn_as_other_user(
        {"/bin/sh", "-c", "while :; do mkfifo -m 600 \"$1\" 2>/dev/null; rm -f \"$1\"; done", "sh", path});
    // Her loop has begun once her FIFO has been seen.
    struct stat seen{};
    const auto started = std::chrono::steady_clock::now();
    while (lstat(path.c_str(), &seen) != 0 && std::chrono::steady_clock::now() - started < 10s) {
        usleep(1000);
    }
    pump(swapper, 0ms);
    ASSERT_TRUE(child_running(swapper)) << "the swapper did not start: " << swapper.err_text;
    int tally_pipe[2];
    ASSERT_EQ(pipe(tally_pipe), 0);
    const pid_t opener = fork();
    if (opener == 0) {
        alarm(child_alarm_s);
        swap_tally tally;
        for (int run = 0; run < runs; ++run) {
            pipe_fault fault = pipe_fault::none;
            const int fd = open_write_end(path.c_str(), &fault);
            if (fd >= 0) {
                ++tally.opened;
                close(fd);
            } else if (fault == pipe_fault::foreign_owner) {
                ++tally.refused;
            } else {
                ++tally.missing;
            }
        }
        const ssize_t wrote = write(tally_pipe[1], &tally, sizeof tally);
        _exit(wrote == sizeof tally ? 0 : 1);
    }
    close(tally_pipe[1]);
    const scoped_fd tally_in(tally_pipe[0]);
    int status = -1;
    ASSERT_EQ(waitpid(opener, &status, 0), opener);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "an open waited on her FIFO until the alarm: status " << status;
    swap_tally tally;
    ASSERT_EQ(read(tally_in.fd, &tally, sizeof tally), static_cast<ssize_t>(sizeof tally));
    EXPECT_EQ(tally.opened, 0);
    EXPECT_EQ(tally.refused + tally.missing, runs);
    // Not a figure to meet: it shows whether the swap raced the opens at all on this machine.
    RecordProperty("refused", tally.refused);
    std::printf("%d of %d opens met her FIFO and refused it\n", tally.refused, runs);
    EXPECT_TRUE(child_running(swapper)) << "the swapper ended early: " << swapper.err_text;
}

// In a mount namespace of its own, where /proc is taken away: the end is refused, not opened by
// its path.
TEST(PipeObject, WithoutProcTheEndIsRefusedAndNotOpenedByItsPath)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "a mount namespace without /proc needs root";
    }
    temp_dir dir;
    const std::string fifo = dir.fifo("reply");
    const scoped_fd writer_side(open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    const pid_t child = fork();
    if (child == 0) {
        alarm(child_alarm_s);
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            umount2("/proc", MNT_DETACH) != 0) {
            _exit(77);
        }
        pipe_fault read_fault = pipe_fault::none;
        pipe_fault write_fault = pipe_fault::none;
        const int read_fd = open_read_end(fifo.c_str(), &read_fault);
        const int write_fd = open_write_end(fifo.c_str(), &write_fault);
        const bool refused = read_fd == -1 && write_fd == -1 && read_fault == pipe_fault::no_proc &&
                             write_fault == pipe_fault::no_proc;
        _exit(refused ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    if (WEXITSTATUS(status) == 77) {
        GTEST_SKIP() << "no mount namespace of its own here (unshare or umount of /proc refused)";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << "an end was opened, or refused for another reason";
}

}  // namespace
