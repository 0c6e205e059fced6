// The wait for a FIFO's reader, against real FIFOs: one read already, one whose reader comes
// during the wait, one nobody reads until the deadline, and paths that cannot be opened so. The
// stop that ends the wait is tested with the programs (link_stop_test, check_network_test).
#include "pipe_reader_wait.h"

#include "monotonic_clock.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using namespace kvo_test;

namespace {

constexpr long long second_us = 1000 * 1000;

TEST(PipeReaderWait, EndsAsTheFifoAndItsReaderAre)
{
    temp_dir dir;
    const std::string read_already = dir.fifo("read");
    const std::string nobody_reads = dir.fifo("nobody");
    const struct {
        const char* name;
        std::string path;
        reader_wait result;
        // 0 leaves errno unchecked for the row; it does not expect errno to be 0.
        int error;
    } table[] = {
        {"a reader already", read_already, reader_wait::reader, 0},
        {"nobody reading", nobody_reads, reader_wait::no_reader, 0},
        {"a missing path", dir.file("missing"), reader_wait::cannot_open, ENOENT},
        {"a directory", dir.path, reader_wait::cannot_open, EISDIR},
    };
    // Held through the whole loop, so that the first row meets a reader at its first try. A
    // non-blocking open for reading succeeds without a writer.
    const scoped_fd reader(open(read_already.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_GE(reader.fd, 0);
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        int fd = -1;
        // 200,000 us, so at 20 ms a pause the row without a reader is tried about ten times.
        const long long deadline_us = monotonic_us() + second_us / 5;
        errno = 0;
        // poll passes over a negative descriptor, so with a `wake_fd` of -1 the pauses here are
        // plain time-outs.
        EXPECT_EQ(wait_for_pipe_reader(row.path.c_str(), -1, 20, deadline_us, &fd), row.result);
        if (row.result == reader_wait::reader) {
            EXPECT_GE(fd, 0);
            EXPECT_EQ(write(fd, "h", 1), 1);
            close(fd);
        } else {
            // A failed open stores its -1 in `*fd`, so there is nothing to close.
            EXPECT_EQ(fd, -1);
        }
        if (row.error != 0) {
            EXPECT_EQ(errno, row.error);
        }
        if (row.result == reader_wait::no_reader) {
            EXPECT_GE(monotonic_us(), deadline_us) << "ended before its deadline";
        }
    }
}

TEST(PipeReaderWait, TakesAReaderThatComesDuringTheWait)
{
    temp_dir dir;
    const std::string path = dir.fifo("later");
    scoped_fd reader;
    std::thread comes_later([&] {
        // Ten pauses long, so that the wait normally finds no reader at first and has to try
        // again.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        reader = scoped_fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    });
    int fd = -1;
    // The 20 seconds are only a ceiling for a slow machine: the wait ends at the first try after
    // the reader's open.
    const reader_wait result = wait_for_pipe_reader(path.c_str(), -1, 20, monotonic_us() + 20 * second_us, &fd);
    // The thread assigns `reader`, so it is joined before the checks below read it.
    comes_later.join();
    EXPECT_EQ(result, reader_wait::reader);
    EXPECT_GE(reader.fd, 0);
    if (fd >= 0) {
        close(fd);
    }
}

}  // namespace
