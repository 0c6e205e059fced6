// The rules on which device the link takes, on stat records and /proc lines made up for each case,
// and the words that say why one was refused.
#include "device_verdict.h"

#include "stat_records.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <pty.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace kvo_test;

namespace {

// Each row makes up a file type, an owner and the answer of isatty, so devices of other users are
// covered without having to exist. The row with another user's device that is no terminal fixes
// the order of the checks: the kind of device is judged before its owner.
TEST(DeviceVerdict, WhatTheOpenReached)
{
    const struct {
        const char* name;
        mode_t type;
        bool terminal;
        uid_t owner;
        device_fault expected;
    } table[] = {
        {"a pseudo-terminal the user opened", S_IFCHR, true, own_user, device_fault::none},
        {"a serial port (root:dialout)", S_IFCHR, true, root_user, device_fault::none},
        {"another user's pseudo-terminal", S_IFCHR, true, other_user, device_fault::foreign_owner},
        {"a device that is no terminal", S_IFCHR, false, root_user, device_fault::not_terminal},
        {"another user's device that is no terminal", S_IFCHR, false, other_user, device_fault::not_terminal},
        {"a regular file", S_IFREG, false, own_user, device_fault::not_terminal},
        {"a FIFO", S_IFIFO, false, own_user, device_fault::not_terminal},
        {"a directory", S_IFDIR, false, own_user, device_fault::not_terminal},
        {"a block device", S_IFBLK, false, root_user, device_fault::not_terminal},
    };
    for (const auto& row : table) {
        // 0620 is a usual mode for a terminal. The verdict looks only at the type and the owner,
        // so the permission bits do not influence the result. The row's name is printed on
        // failure, because all rows share this one line.
        EXPECT_EQ(judge_opened_device(stat_of(row.type | 0620, row.owner), row.terminal, own_user), row.expected)
            << row.name;
    }
    // Run as root, a device of root's is the user's own, and another user's is still refused.
    EXPECT_EQ(judge_opened_device(stat_of(S_IFCHR | 0620, root_user), true, root_user), device_fault::none);
    EXPECT_EQ(judge_opened_device(stat_of(S_IFCHR | 0620, other_user), true, root_user), device_fault::foreign_owner);
}

// The same three kinds of owner as for a device, but the refused one must come out as
// foreign_link: the message then speaks of the link, not of the terminal behind it.
TEST(DeviceVerdict, TheSymbolicLinksOnTheWay)
{
    const struct {
        const char* name;
        uid_t owner;
        device_fault expected;
    } table[] = {
        {"the user's own", own_user, device_fault::none},
        {"udev's (root's)", root_user, device_fault::none},
        {"another user's", other_user, device_fault::foreign_link},
    };
    for (const auto& row : table) {
        EXPECT_EQ(judge_device_link(stat_of(S_IFLNK | 0620, row.owner), own_user), row.expected) << row.name;
    }
}

// Whole lines, lines with awkward names and lines cut at critical places. "78 () S 1 2 3 4) S 1 78
// 78 34821" shows why the last parenthesis counts: from the first one, the parser would take S, 1,
// 2, 3 and 4 as the fields and then fail at the parenthesis after the 4.
TEST(DeviceVerdict, ProcessStatLines)
{
    // The terminals are in the encoding of tty_nr: 34819 is 136 * 256 + 3, the device 136:3. Rows
    // that must not parse repeat the defaults of process_stat, which are not compared.
    const struct {
        const char* name;
        std::string line;
        bool parsed;
        pid_t pid;
        char state;
        unsigned terminal;
    } table[] = {
        {"a shell on /dev/pts/3", "1234 (bash) S 1200 1234 1234 34819 1234 4194560 2290 0 0 0\n", true, 1234, 'S',
         34819},
        {"a daemon without terminal", "812 (sshd) S 1 812 812 0 -1 4194560 3000\n", true, 812, 'S', 0},
        {"a name with spaces and parentheses", "77 (a) b (c) R 1 77 77 34820 77 0\n", true, 77, 'R', 34820},
        {"a name that looks like fields", "78 () S 1 2 3 4) S 1 78 78 34821 78 0\n", true, 78, 'S', 34821},
        {"an empty name", "79 () S 1 79 79 34822 79 0\n", true, 79, 'S', 34822},
        {"a zombie", "90 (sleep) Z 89 90 90 34823 90 0\n", true, 90, 'Z', 34823},
        {"a kernel task with a negative field", "2 (kthreadd) S 0 0 0 0 -1 2129984\n", true, 2, 'S', 0},
        {"cut just after tty_nr", "91 (sh) S 90 91 91 34824", true, 91, 'S', 34824},
        {"cut inside tty_nr", "92 (sh) S 90 92 92 3482x", false, 0, '?', 0},
        {"cut before tty_nr", "93 (sh) S 90 93 93", false, 0, '?', 0},
        {"no name", "94 S 1 94 94 34825 94 0\n", false, 0, '?', 0},
        {"no pid", "(sh) S 1 95 95 34826 95 0\n", false, 0, '?', 0},
        {"an unclosed name", "96 (sh S 1 96 96 34827 96 0\n", false, 0, '?', 0},
        {"empty", "", false, 0, '?', 0},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        process_stat process;
        // The line goes in as pointer and length, the form the parser takes. A wrong result ends
        // the test here, since the fields compared below would mean nothing after it.
        ASSERT_EQ(parse_process_stat(row.line.data(), row.line.size(), &process), row.parsed);
        if (row.parsed) {
            EXPECT_EQ(process.pid, row.pid);
            EXPECT_EQ(process.state, row.state);
            EXPECT_EQ(process.terminal, row.terminal);
        }
    }
}

// S, R and T must count as holding the terminal, for a stopped job still has it; Z and X must not,
// although their number matches. In the last row 0 meets 0, which would pass as a match without
// the separate test for 0.
TEST(DeviceVerdict, WhoHoldsATerminal)
{
    const struct {
        const char* name;
        // The braces in the rows fill pid, state and terminal by position, so the order of the
        // members of process_stat matters to this table.
        process_stat process;
        unsigned terminal;
        bool holds;
    } table[] = {
        {"its session", {1234, 'S', 34819}, 34819, true},
        {"a process at work in it", {1235, 'R', 34819}, 34819, true},
        {"a stopped job", {1236, 'T', 34819}, 34819, true},
        {"another terminal's", {1237, 'S', 34820}, 34819, false},
        {"a zombie, whose number may be the next terminal's", {1238, 'Z', 34819}, 34819, false},
        {"a dead task", {1239, 'X', 34819}, 34819, false},
        {"a process without terminal, against a device numbered 0", {1240, 'S', 0}, 0, false},
    };
    for (const auto& row : table) {
        EXPECT_EQ(holds_terminal(row.process, row.terminal), row.holds) << row.name;
    }
}

// The encoding is checked twice: against fixed numbers, and against what the running kernel says
// of a pseudo-terminal opened here. A mistake shared by the formula and the table would show in
// the second check.
TEST(DeviceVerdict, TerminalNumbersAsProcWritesThem)
{
    // 166:0 gives 166 * 256 = 42496 and 4:64 gives 4 * 256 + 64 = 1088. Only the last row has a
    // minor above 255 and so reaches the part of the formula that moves the high bits.
    const struct {
        unsigned major_number;
        unsigned minor_number;
        unsigned number;
    } table[] = {
        {136, 3, 34819},                      // /dev/pts/3
        {166, 0, 42496},                      // /dev/ttyACM0
        {4, 64, 1088},                        // /dev/ttyS0
        {136, 300, 44 | 136 << 8 | 1 << 20},  // /dev/pts/300: the minor's high bits above the major
    };
    for (const auto& row : table) {
        EXPECT_EQ(terminal_number(makedev(row.major_number, row.minor_number)), row.number)
            << row.major_number << ":" << row.minor_number;
    }
    // And as the kernel gives it for a real terminal.
    int master = -1;
    int slave = -1;
    // Without a pair there is nothing to examine or close, so the test ends here. The checks that
    // follow are EXPECT, so that both descriptors are closed even when one of them fails.
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    struct stat info {};
    unsigned number = 0;
    EXPECT_EQ(fstat(slave, &info), 0);
    EXPECT_EQ(ioctl(slave, TIOCGDEV, &number), 0);
    EXPECT_EQ(terminal_number(info.st_rdev), number);
    close(slave);
    close(master);
}

// A held device with what /proc told of its holder.
device_refusal held_by(pid_t process, const char* program)
{
    // Owner and link keep their defaults, as the message for a held device uses neither. An empty
    // `program` or a pid of 0 stands for a holder that is not fully known.
    device_refusal r;
    r.fault = device_fault::held;
    r.process = process;
    snprintf(r.program, sizeof r.program, "%s", program);
    return r;
}

// The lines of /proc/locks as the kernel writes them: a holder's, a waiter's (which holds nothing),
// and what is not a lock line at all.
TEST(DeviceVerdict, LockLinesOfProcLocks)
{
    // The double spaces are part of the format, so the words must be split at runs of spaces. The
    // expected device numbers are written in hexadecimal like the lines: "1a" has to be read as
    // 26. Rows that must not parse carry an empty lock, which is not compared.
    const struct {
        const char* line;
        bool parsed;
        file_lock lock;
    } table[] = {
        {"1: FLOCK  ADVISORY  WRITE 1234 00:05:87 0 EOF", true, {1234, 0x00, 0x05, 87}},
        {"12: POSIX  ADVISORY  READ 99 fd:01:1310721 0 EOF", true, {99, 0xfd, 0x01, 1310721}},
        {"3: OFDLCK ADVISORY  WRITE -1 00:1a:4 0 EOF", true, {-1, 0x00, 0x1a, 4}},
        {"1: -> FLOCK  ADVISORY  WRITE 5678 00:05:87 0 EOF", false, {}},
        {"", false, {}},
        {"1: FLOCK  ADVISORY  WRITE", false, {}},
        {"1: FLOCK  ADVISORY  WRITE 1234 00-05-87 0 EOF", false, {}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.line);
        file_lock lock;
        ASSERT_EQ(parse_file_lock(row.line, strlen(row.line), &lock), row.parsed);
        if (row.parsed) {
            EXPECT_EQ(lock.pid, row.lock.pid);
            EXPECT_EQ(lock.dev_major, row.lock.dev_major);
            EXPECT_EQ(lock.dev_minor, row.lock.dev_minor);
            EXPECT_EQ(lock.inode, row.lock.inode);
        }
    }
    // Not terminated: the line ends where its length says.
    const char two_lines[] = "1: FLOCK  ADVISORY  WRITE 1234 00:05:87 0 EOF\n2: FLOCK  ADVISORY  WRITE 7 00:05:9 0 EOF";
    file_lock first;
    // The length is the offset of the newline, which leaves the second lock out; its pid 7 would
    // show up below if the parser took the wrong line.
    ASSERT_TRUE(parse_file_lock(two_lines, strchr(two_lines, '\n') - two_lines, &first));
    EXPECT_EQ(first.pid, 1234);
}

// Compares whole messages, so that a change to any word in these rows' texts shows here, along
// with the returned length.
TEST(DeviceVerdict, WhatARefusalSays)
{
    // Sets every field whatever the fault is; a row passes 0 or "" for what its message does not
    // use. `program` stays empty, so the rows for a held device that need a name use held_by
    // instead.
    const auto refusal = [](device_fault fault, uid_t owner, pid_t process, const char* link) {
        device_refusal r;
        r.fault = fault;
        r.owner = owner;
        r.process = process;
        snprintf(r.link, sizeof r.link, "%s", link);
        return r;
    };
    // A foreign link has two wordings: the path that is the link itself is named once, while a
    // path that leads through another link names both. For a held device, a pid without a name and
    // a name without a pid must both give the text for an unknown holder.
    const struct {
        const char* path;
        device_refusal refusal;
        const char* text;
    } table[] = {
        {"/tmp/notes", refusal(device_fault::not_terminal, 0, 0, ""), "/tmp/notes is not a terminal device"},
        {"/dev/pts/3", refusal(device_fault::session_terminal, 0, 1234, ""),
         "/dev/pts/3 is the terminal of a running session (process 1234), not a board"},
        {"/dev/pts/7", refusal(device_fault::foreign_owner, 65534, 0, ""),
         "/dev/pts/7 is a terminal of another user (uid 65534), not a board"},
        {"/tmp/board", refusal(device_fault::foreign_link, 65534, 0, "/tmp/board"),
         "/tmp/board is a symbolic link made by another user (uid 65534), not a board's name"},
        {"/tmp/mine", refusal(device_fault::foreign_link, 1001, 0, "/tmp/shared/board"),
         "/tmp/mine goes through /tmp/shared/board, a symbolic link made by another user (uid 1001)"},
        {"/dev/ttyACM0", refusal(device_fault::held, 0, 0, ""), "cannot use /dev/ttyACM0: another program holds it"},
        {"/dev/ttyACM0", held_by(4321, "picocom"), "cannot use /dev/ttyACM0: held by picocom (pid 4321)"},
        {"/dev/ttyACM0", held_by(4321, ""), "cannot use /dev/ttyACM0: another program holds it"},
        {"/dev/ttyACM0", held_by(0, "picocom"), "cannot use /dev/ttyACM0: another program holds it"},
        {"/tmp/board", refusal(device_fault::replaced, 0, 0, ""), "/tmp/board changed while it was being opened"},
    };
    for (const auto& row : table) {
        // Has to hold the longest message of the table with its terminator; otherwise the text
        // would be cut and the length come back as -1.
        char text[512];
        const int length = format_device_refusal(text, sizeof text, row.path, row.refusal);
        EXPECT_EQ(std::string(text), row.text);
        EXPECT_EQ(length, static_cast<int>(std::string(row.text).size()));
    }
    char small[8];
    // The path alone takes 10 characters, so no wording can fit in 8 bytes and the answer must be
    // -1.
    EXPECT_EQ(format_device_refusal(small, sizeof small, "/dev/pts/3", table[1].refusal), -1);
}

}  // namespace
