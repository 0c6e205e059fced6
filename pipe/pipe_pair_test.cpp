// The ends as a program opens them, against real files: FIFOs of another user or open to others,
// symbolic links, one FIFO as both ends, a pseudo-terminal as both, the lock that keeps a second
// reader out, the half of the opens that never waits, the wait for room before a send and the
// bytes dropped before a start. Files of another user are made with chown, which needs root;
// elsewhere those cases are skipped.
#include "pipe_lock.h"
#include "pipe_pair.h"
#include "pipe_room.h"
#include "pipe_stale_bytes.h"

#include "pipe_io.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>

#include <fcntl.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using namespace kvo_test;

namespace {

constexpr uid_t nobody = 65534;

bool can_give_files_away()
{
    return geteuid() == 0;
}

// A pseudo-terminal whose slave side stands in for a serial port: a character device that the
// test reads and writes through the master side.
struct serial_stand_in {
    int master = -1;
    int slave = -1;
    std::string path;
    serial_stand_in()
    {
        char name[256];
        if (openpty(&master, &slave, name, nullptr, nullptr) == 0) {
            path = name;
            termios raw{};
            tcgetattr(slave, &raw);
            cfmakeraw(&raw);
            tcsetattr(slave, TCSANOW, &raw);
        }
    }
    ~serial_stand_in()
    {
        close(slave);
        close(master);
    }
    serial_stand_in(const serial_stand_in&) = delete;
    serial_stand_in& operator=(const serial_stand_in&) = delete;
};

// Each end alone: how the path is made, whether that needs root, the verdict.
struct end_case {
    const char* name;
    bool needs_root;
    std::function<std::string(const temp_dir&, const std::string& terminal)> make;
    pipe_fault expected;
};

void PrintTo(const end_case& c, std::ostream* out)
{
    *out << c.name;
}

std::string fifo_of(const temp_dir& dir, const char* name, mode_t mode, uid_t owner)
{
    const std::string path = dir.fifo(name);
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    if (owner != geteuid()) {
        EXPECT_EQ(chown(path.c_str(), owner, owner), 0);
    }
    return path;
}

const end_case end_cases[] = {
    {"OwnPrivateFifo", false, [](const temp_dir& dir, const std::string&) { return dir.fifo("own"); },
     pipe_fault::none},
    // What mkfifo makes under umask 022: anybody may open it for reading and take the commands.
    {"OwnFifoOthersMayRead", false,
     [](const temp_dir& dir, const std::string&) { return fifo_of(dir, "loose", 0644, geteuid()); },
     pipe_fault::open_to_others},
    {"OwnFifoGroupMayWrite", false,
     [](const temp_dir& dir, const std::string&) { return fifo_of(dir, "group", 0620, geteuid()); },
     pipe_fault::open_to_others},
    {"OtherUsersFifoForAll", true,
     [](const temp_dir& dir, const std::string&) { return fifo_of(dir, "foreign", 0666, nobody); },
     pipe_fault::foreign_owner},
    {"OtherUsersPrivateFifo", true,
     [](const temp_dir& dir, const std::string&) { return fifo_of(dir, "foreign", 0600, nobody); },
     pipe_fault::foreign_owner},
    {"OwnLinkToOtherUsersFifo", true,
     [](const temp_dir& dir, const std::string&) {
         const std::string target = fifo_of(dir, "foreign", 0666, nobody);
         EXPECT_EQ(symlink(target.c_str(), dir.file("link").c_str()), 0);
         return dir.file("link");
     },
     pipe_fault::foreign_owner},
    {"OtherUsersLinkToATerminal", true,
     [](const temp_dir& dir, const std::string& terminal) {
         const std::string link = dir.file("planted");
         EXPECT_EQ(symlink(terminal.c_str(), link.c_str()), 0);
         EXPECT_EQ(lchown(link.c_str(), nobody, nobody), 0);
         return link;
     },
     pipe_fault::foreign_link},
    {"OtherUsersLinkToOwnFifo", true,
     [](const temp_dir& dir, const std::string&) {
         const std::string target = dir.fifo("own");
         const std::string link = dir.file("planted");
         EXPECT_EQ(symlink(target.c_str(), link.c_str()), 0);
         EXPECT_EQ(lchown(link.c_str(), nobody, nobody), 0);
         return link;
     },
     pipe_fault::foreign_link},
    {"OwnLinkToACharacterDevice", false,
     [](const temp_dir& dir, const std::string& terminal) {
         EXPECT_EQ(symlink(terminal.c_str(), dir.file("serial").c_str()), 0);
         return dir.file("serial");
     },
     pipe_fault::none},
    // Followed through the link's own text, relative to the directory that holds it.
    {"OwnRelativeLinkToOwnFifo", false,
     [](const temp_dir& dir, const std::string&) {
         dir.fifo("own");
         EXPECT_EQ(symlink("own", dir.file("relative").c_str()), 0);
         return dir.file("relative");
     },
     pipe_fault::none},
    {"CharacterDeviceOfRoot", false, [](const temp_dir&, const std::string&) { return std::string("/dev/null"); },
     pipe_fault::none},
    {"Missing", false, [](const temp_dir& dir, const std::string&) { return dir.file("missing"); },
     pipe_fault::missing},
};

struct PipeEndChecks : ::testing::TestWithParam<end_case> {};

TEST_P(PipeEndChecks, AsReadEndAndAsWriteEnd)
{
    const end_case& c = GetParam();
    if (c.needs_root && !can_give_files_away()) {
        GTEST_SKIP() << "making a file of another user needs root";
    }
    temp_dir dir;
    serial_stand_in terminal;
    ASSERT_FALSE(terminal.path.empty());
    const std::string path = c.make(dir, terminal.path);
    const int descriptors_before = open_descriptor_count();
    for (const pipe_end_kind kind : {pipe_end_kind::read, pipe_end_kind::write}) {
        SCOPED_TRACE(kind == pipe_end_kind::read ? "read end" : "write end");
        // A reader in place, so that the write open of a FIFO returns.
        const scoped_fd reader(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        pipe_fault fault = pipe_fault::held;
        scoped_fd end(kind == pipe_end_kind::read ? open_read_end(path.c_str(), &fault)
                                                  : open_write_end(path.c_str(), &fault));
        EXPECT_EQ(fault, c.expected);
        EXPECT_EQ(end.fd >= 0, c.expected == pipe_fault::none);
    }
    EXPECT_EQ(open_descriptor_count(), descriptors_before) << "a refused descriptor was left open";
}

INSTANTIATE_TEST_SUITE_P(PipeEnd, PipeEndChecks, ::testing::ValuesIn(end_cases),
                         [](const ::testing::TestParamInfo<end_case>& info) { return info.param.name; });

// The pair: opened as a program opens them, with the test as the far side.
struct PipePair : ::testing::Test {
    temp_dir dir;
    std::string first = dir.fifo("first");
    std::string second = dir.fifo("second");
    scoped_fd far_reader{open_fifo_read(second)};
};

void close_pair(const pipe_pair& ends)
{
    if (ends.read_fd >= 0) {
        io_close(ends.read_fd);
    }
    if (ends.write_fd >= 0) {
        io_close(ends.write_fd);
    }
}

TEST_F(PipePair, TwoPrivateFifosOpenAndCarryBytes)
{
    const pipe_pair ends = open_pipe_pair(first.c_str(), second.c_str());
    ASSERT_EQ(ends.fault, pipe_fault::none);
    EXPECT_EQ(io_putc(ends.write_fd, 'h'), 1);
    EXPECT_EQ(read_bytes(far_reader.fd, 1, 5s), "h");
    close_pair(ends);
}

TEST_F(PipePair, OneFifoAsBothEndsIsRefusedAndBothAreClosed)
{
    const int descriptors_before = open_descriptor_count();
    const std::string link = dir.file("same");
    ASSERT_EQ(symlink(first.c_str(), link.c_str()), 0);
    for (const std::string& write_path : {first, link}) {
        SCOPED_TRACE(write_path);
        const pipe_pair ends = open_pipe_pair(first.c_str(), write_path.c_str());
        EXPECT_EQ(ends.fault, pipe_fault::same_fifo);
        EXPECT_EQ(ends.refused_path, write_path.c_str());
        EXPECT_EQ(ends.read_fd, -1);
        EXPECT_EQ(ends.write_fd, -1);
        EXPECT_EQ(open_descriptor_count(), descriptors_before);
    }
}

TEST_F(PipePair, OneCharacterDeviceAsBothEndsIsASerialPort)
{
    serial_stand_in serial;
    ASSERT_FALSE(serial.path.empty());
    const pipe_pair ends = open_pipe_pair(serial.path.c_str(), serial.path.c_str());
    ASSERT_EQ(ends.fault, pipe_fault::none);
    EXPECT_EQ(io_putc(ends.write_fd, '3'), 1);
    EXPECT_EQ(read_bytes(serial.master, 1, 5s), "3");
    write_bytes(serial.master, "a");
    unsigned char byte = 0;
    EXPECT_EQ(io_getc_timeout(ends.read_fd, 5000, &byte), 1);
    EXPECT_EQ(byte, 'a');
    close_pair(ends);
}

TEST_F(PipePair, ASecondReaderIsRefusedUntilTheFirstHasClosed)
{
    const pipe_pair holder = open_pipe_pair(first.c_str(), second.c_str());
    ASSERT_EQ(holder.fault, pipe_fault::none);
    const int descriptors_before = open_descriptor_count();
    const pipe_pair second_reader = open_pipe_pair(first.c_str(), second.c_str());
    EXPECT_EQ(second_reader.fault, pipe_fault::held);
    EXPECT_EQ(second_reader.refused_path, first.c_str());
    EXPECT_EQ(open_descriptor_count(), descriptors_before);
    // The holder is untouched: its write end still carries bytes.
    EXPECT_EQ(io_putc(holder.write_fd, 'x'), 1);
    EXPECT_EQ(read_bytes(far_reader.fd, 1, 5s), "x");
    close_pair(holder);
    const pipe_pair next = open_pipe_pair(first.c_str(), second.c_str());
    EXPECT_EQ(next.fault, pipe_fault::none);
    close_pair(next);
}

// The half that never waits: what it refuses, it refuses without opening the write end, and with
// nobody on the far side (the write end's open would wait for ever).
struct begin_case {
    const char* name;
    mode_t read_mode;   // 0: the read path is missing
    mode_t write_mode;  // 0: the write path is a regular file
    bool read_held;     // another open of the read FIFO holds its lock
    pipe_fault expected;
    bool read_path_reported;
};

void PrintTo(const begin_case& c, std::ostream* out)
{
    *out << c.name;
}

const begin_case begin_cases[] = {
    {"TwoPrivateFifos", 0600, 0600, false, pipe_fault::none, false},
    {"WriteEndOthersMayRead", 0600, 0644, false, pipe_fault::open_to_others, false},
    {"ReadEndOthersMayRead", 0644, 0600, false, pipe_fault::open_to_others, true},
    {"BothOthersMayRead", 0644, 0644, false, pipe_fault::open_to_others, true},
    {"WriteEndARegularFile", 0600, 0, false, pipe_fault::not_a_pipe, false},
    {"ReadEndHeld", 0600, 0600, true, pipe_fault::held, true},
    // Left for after the write end's open, as a missing pipe always was.
    {"ReadEndMissing", 0, 0600, false, pipe_fault::missing, true},
};

struct PipePairBegin : ::testing::TestWithParam<begin_case> {};

TEST_P(PipePairBegin, JudgesBothPathsAndLocksTheReadEndBeforeAnyWait)
{
    const begin_case& c = GetParam();
    temp_dir dir;
    const std::string read_path = c.read_mode == 0 ? dir.file("read") : fifo_of(dir, "read", c.read_mode, geteuid());
    std::string write_path = dir.file("write");
    if (c.write_mode == 0) {
        std::ofstream(write_path) << "precious\n";
    } else {
        write_path = fifo_of(dir, "write", c.write_mode, geteuid());
    }
    scoped_fd holder;
    if (c.read_held) {
        holder = scoped_fd(io_open_read(read_path.c_str()));
        ASSERT_EQ(lock_pipe_end(holder.fd), 0);
    }
    const int descriptors_before = open_descriptor_count();
    pipe_pair begun = begin_pipe_pair(read_path.c_str(), write_path.c_str());
    EXPECT_EQ(begun.fault, c.expected);
    EXPECT_EQ(begun.write_fd, -1) << "the write end was opened";
    EXPECT_EQ(refused_before_write_end(begun), c.expected != pipe_fault::none && c.expected != pipe_fault::missing);
    if (c.expected != pipe_fault::none) {
        EXPECT_EQ(begun.read_fd, -1);
        EXPECT_EQ(begun.refused_path, c.read_path_reported ? read_path.c_str() : write_path.c_str());
        if (!refused_before_write_end(begun)) {
            // The judged write end is kept for its open, after which the missing read end is told.
            EXPECT_GE(begun.write_object, 0);
            io_close(begun.write_object);
        } else {
            EXPECT_EQ(begun.write_object, -1);
        }
        EXPECT_EQ(open_descriptor_count(), descriptors_before) << "a refused descriptor was left open";
        return;
    }
    ASSERT_GE(begun.write_object, 0);
    io_close(begun.write_object);
    ASSERT_GE(begun.read_fd, 0);
    // The lock is taken already, while the program is yet to wait for its partner.
    const scoped_fd second(io_open_read(read_path.c_str()));
    EXPECT_EQ(lock_pipe_end(second.fd), -1);
    io_close(begun.read_fd);
}

INSTANTIATE_TEST_SUITE_P(PipePair, PipePairBegin, ::testing::ValuesIn(begin_cases),
                         [](const ::testing::TestParamInfo<begin_case>& info) { return info.param.name; });

TEST_F(PipePair, AMissingReadEndIsReportedAfterTheWriteEndWhichIsClosedAgain)
{
    const std::string missing = dir.file("missing");
    const int descriptors_before = open_descriptor_count();
    pipe_pair begun = begin_pipe_pair(missing.c_str(), second.c_str());
    ASSERT_FALSE(refused_before_write_end(begun));
    pipe_fault write_fault = pipe_fault::held;
    const int write_fd = open_begun_write_end(&begun, &write_fault);
    ASSERT_GE(write_fd, 0);
    EXPECT_EQ(begun.write_object, -1) << "the judged write end was kept after its open";
    const pipe_pair ends = finish_pipe_pair(begun, write_fd, write_fault, second.c_str());
    EXPECT_EQ(ends.fault, pipe_fault::missing);
    EXPECT_EQ(ends.refused_path, missing.c_str());
    EXPECT_EQ(ends.write_fd, -1);
    EXPECT_EQ(open_descriptor_count(), descriptors_before) << "the write end was left open";
}

TEST_F(PipePair, ALockDiesWithItsProcess)
{
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        const int fd = io_open_read(first.c_str());
        const char ok = lock_pipe_end(fd) == 0 ? 'y' : 'n';
        ssize_t ignored = write(ready[1], &ok, 1);
        (void)ignored;
        pause();
        _exit(0);
    }
    close(ready[1]);
    scoped_fd report(ready[0]);
    ASSERT_EQ(read_bytes(report.fd, 1, 10s), "y");

    const scoped_fd mine(io_open_read(first.c_str()));
    errno = 0;
    EXPECT_EQ(lock_pipe_end(mine.fd), -1);
    EXPECT_EQ(errno, EWOULDBLOCK);
    kill(holder, SIGKILL);
    int status = 0;
    waitpid(holder, &status, 0);
    EXPECT_EQ(lock_pipe_end(mine.fd), 0) << "the killed holder still keeps the lock";
}

// The wait for room before a send, on a pipe that the test fills.
struct PipeRoom : ::testing::Test {
    temp_dir dir;
    std::string fifo = dir.fifo("command");
    scoped_fd reader{open_fifo_read(fifo)};
    scoped_fd writer{io_open_write(fifo.c_str())};
};

void fill(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const std::string block(4096, 'z');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    while (write(fd, "z", 1) == 1) {
    }
    fcntl(fd, F_SETFL, flags);
}

TEST_F(PipeRoom, RoomAtOnceNoneWhileFullRoomAgainOnceRead)
{
    ASSERT_GE(writer.fd, 0);
    EXPECT_EQ(io_wait_room(writer.fd, 5000), 1);
    fill(writer.fd);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(io_wait_room(writer.fd, 300), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms) << "gave up before the time-out";
    // One page read frees a slot: a one-byte write then goes through without blocking.
    EXPECT_EQ(read_bytes(reader.fd, 4096, 5s).size(), 4096u);
    EXPECT_EQ(io_wait_room(writer.fd, 5000), 1);
    const int flags = fcntl(writer.fd, F_GETFL);
    fcntl(writer.fd, F_SETFL, flags | O_NONBLOCK);
    EXPECT_EQ(io_putc(writer.fd, 'h'), 1) << "POLLOUT was seen, yet the byte would have waited";
}

TEST_F(PipeRoom, AReaderThatHasGoneIsNoWait)
{
    ASSERT_GE(writer.fd, 0);
    fill(writer.fd);
    reader.close();
    EXPECT_EQ(io_wait_room(writer.fd, 5000), 1);
    struct sigaction ignore{};
    struct sigaction previous{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    EXPECT_EQ(io_putc(writer.fd, 'h'), -1);
    sigaction(SIGPIPE, &previous, nullptr);
}

TEST(StaleBytes, WhatWaitsIsDroppedWithoutWaitingForMore)
{
    temp_dir dir;
    const std::string fifo = dir.fifo("reply");
    scoped_fd reader(io_open_read(fifo.c_str()));
    scoped_fd writer(open_fifo_write(fifo, 5s));
    ASSERT_GE(writer.fd, 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(io_drop_stale(reader.fd), 0);
    write_bytes(writer.fd, "xoxoxoxoa");
    EXPECT_EQ(io_drop_stale(reader.fd), 9);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << "waited for more bytes";
    write_bytes(writer.fd, "h");
    unsigned char byte = 0;
    EXPECT_EQ(io_getc_timeout(reader.fd, 5000, &byte), 1) << "a byte after the drop was lost";
    EXPECT_EQ(byte, 'h');
    writer.close();
    EXPECT_EQ(io_drop_stale(reader.fd), 0) << "at end of file";
}

}  // namespace
