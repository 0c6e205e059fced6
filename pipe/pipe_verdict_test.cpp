// The rules that decide whether a program may use what it opened, on tables of stat results: who
// owns a FIFO and who else may use it, what a path that is a symbolic link may be, which pairs of
// ends are refused, and the line that says why.
#include "pipe_ends.h"

#include "stat_records.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include <sys/stat.h>

using namespace kvo_test;

namespace {

// One row of the table below: a file's type and permission bits, its owner, and the verdict
// expected when that file is opened to read and when it is opened to write.
struct opened_case {
    const char* name;
    mode_t mode;
    uid_t owner;
    // Two verdicts, because the rules depend on the direction. The columns differ for regular
    // files and block devices: a recording can be read as input, but is refused as a write end
    // with not_a_pipe.
    pipe_fault as_read_end;
    pipe_fault as_write_end;
};

// GoogleTest finds this overload by the argument's type and uses it to print a parameter. Without
// it a failing row would be shown as raw bytes.
void PrintTo(const opened_case& c, std::ostream* out)
{
    *out << c.name;
}

// The rows also fix which rule wins when several apply. A FIFO of another user with mode 0666
// breaks two rules and must be reported as foreign_owner, so ownership comes before permissions.
// Another user's regular file as a write end gives not_a_pipe, so there the file's type comes
// before its owner. The permission rule is for FIFOs: a character device or the user's own regular
// file with mode 0666 passes as a read end.
const opened_case opened_cases[] = {
    {"OwnPrivateFifo", S_IFIFO | 0600, own_user, pipe_fault::none, pipe_fault::none},
    {"OwnFifoReadOnlyForMe", S_IFIFO | 0400, own_user, pipe_fault::none, pipe_fault::none},
    // mkfifo's default under umask 022: anybody may open it for reading and take the commands.
    {"OwnFifoOthersMayRead", S_IFIFO | 0644, own_user, pipe_fault::open_to_others, pipe_fault::open_to_others},
    {"OwnFifoGroupMayRead", S_IFIFO | 0640, own_user, pipe_fault::open_to_others, pipe_fault::open_to_others},
    {"OwnFifoGroupMayWrite", S_IFIFO | 0620, own_user, pipe_fault::open_to_others, pipe_fault::open_to_others},
    {"OwnFifoOthersMayWrite", S_IFIFO | 0602, own_user, pipe_fault::open_to_others, pipe_fault::open_to_others},
    {"OwnFifoForAll", S_IFIFO | 0666, own_user, pipe_fault::open_to_others, pipe_fault::open_to_others},
    {"OtherUsersPrivateFifo", S_IFIFO | 0600, other_user, pipe_fault::foreign_owner, pipe_fault::foreign_owner},
    {"OtherUsersFifoForAll", S_IFIFO | 0666, other_user, pipe_fault::foreign_owner, pipe_fault::foreign_owner},
    {"RootsFifo", S_IFIFO | 0600, root_user, pipe_fault::foreign_owner, pipe_fault::foreign_owner},
    // A serial port: root:dialout 660, used through the group.
    {"SerialPort", S_IFCHR | 0660, root_user, pipe_fault::none, pipe_fault::none},
    {"CharacterDeviceForAll", S_IFCHR | 0666, other_user, pipe_fault::none, pipe_fault::none},
    {"OwnRegularFile", S_IFREG | 0600, own_user, pipe_fault::none, pipe_fault::not_a_pipe},
    // Another user's recording would feed the program whatever she appends to it.
    {"OtherUsersRegularFile", S_IFREG | 0644, other_user, pipe_fault::foreign_owner, pipe_fault::not_a_pipe},
    {"OwnRegularFileForAll", S_IFREG | 0666, own_user, pipe_fault::none, pipe_fault::not_a_pipe},
    {"Directory", S_IFDIR | 0700, own_user, pipe_fault::directory, pipe_fault::directory},
    {"BlockDevice", S_IFBLK | 0660, root_user, pipe_fault::none, pipe_fault::not_a_pipe},
    {"Socket", S_IFSOCK | 0600, own_user, pipe_fault::none, pipe_fault::none},
};

// The fixture carries no state; it only makes each table row a test of its own, so one wrong
// verdict does not hide the rows after it.
struct JudgeOpenedEnd : ::testing::TestWithParam<opened_case> {};

TEST_P(JudgeOpenedEnd, AsReadEndAndAsWriteEnd)
{
    const opened_case& c = GetParam();
    const struct stat opened = stat_of(c.mode, c.owner);
    // The user to judge for is passed in rather than asked of the system, so the verdicts do not
    // depend on who runs the tests.
    EXPECT_EQ(judge_opened_end(opened, pipe_end_kind::read, own_user), c.as_read_end);
    EXPECT_EQ(judge_opened_end(opened, pipe_end_kind::write, own_user), c.as_write_end);
}

// The row's name becomes the end of the test's name, as in
// PipeVerdict/JudgeOpenedEnd.AsReadEndAndAsWriteEnd/SerialPort. GoogleTest takes only letters,
// digits and underscores there, and no name twice, so a new row needs a unique name without
// spaces.
INSTANTIATE_TEST_SUITE_P(PipeVerdict, JudgeOpenedEnd, ::testing::ValuesIn(opened_cases),
                         [](const ::testing::TestParamInfo<opened_case>& info) { return info.param.name; });

// Here the last argument is root. Root could open any of these FIFOs whatever their mode, so the
// verdict must come from the stat record and not from whether access would succeed.
TEST(PipeVerdict, RootIsHeldToTheSameRules)
{
    EXPECT_EQ(judge_opened_end(stat_of(S_IFIFO | 0600, root_user), pipe_end_kind::write, root_user), pipe_fault::none);
    EXPECT_EQ(judge_opened_end(stat_of(S_IFIFO | 0666, other_user), pipe_end_kind::write, root_user),
              pipe_fault::foreign_owner);
    // Ownership is in order here, so the mode alone must bring the refusal, for root as for
    // anyone.
    EXPECT_EQ(judge_opened_end(stat_of(S_IFIFO | 0666, root_user), pipe_end_kind::read, root_user),
              pipe_fault::open_to_others);
}

// Compares what the path itself names with what was opened. A symbolic link is judged by who made
// it; anything else must be the opened file, by device and inode number.
TEST(PipeVerdict, NamedPathIsTheOpenedFileOrALinkOfTheUserOrOfRoot)
{
    // The last two arguments are the device and the inode number: device 7, inode 42. The rows
    // below vary one or the other to make a different file.
    const struct stat fifo = stat_of(S_IFIFO | 0600, own_user, 7, 42);
    // Owned by another user on purpose: root's link to it still passes, so this check looks at the
    // owner of the link and leaves the owner of the target to judge_opened_end.
    const struct stat terminal = stat_of(S_IFCHR | 0620, other_user, 25, 9);
    struct {
        const char* name;
        struct stat named;
        struct stat opened;
        pipe_fault expected;
    } const cases[] = {
        {"the file itself", fifo, fifo, pipe_fault::none},
        {"own link", stat_of(S_IFLNK | 0777, own_user, 7, 43), fifo, pipe_fault::none},
        {"root's link, as /dev/serial/by-id has", stat_of(S_IFLNK | 0777, root_user, 7, 43), terminal,
         pipe_fault::none},
        {"another user's link to a terminal", stat_of(S_IFLNK | 0777, other_user, 7, 43), terminal,
         pipe_fault::foreign_link},
        {"another user's link to the user's own FIFO", stat_of(S_IFLNK | 0777, other_user, 7, 43), fifo,
         pipe_fault::foreign_link},
        {"another file in its place", stat_of(S_IFIFO | 0600, own_user, 7, 44), fifo, pipe_fault::replaced},
        {"same inode number, other file system", stat_of(S_IFIFO | 0600, own_user, 8, 42), fifo, pipe_fault::replaced},
    };
    // The links have inode 43 and the FIFO 42, yet the user's own link passes: a link has an inode
    // of its own, so the numbers may be compared only when the path is no link.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(judge_named_end(c.named, c.opened, own_user), c.expected);
    }
}

// Before the open, on what lstat (`named`) and stat (`target`) say; nullptr where the call failed.
TEST(PipeVerdict, PathBeforeTheOpenIsJudgedAsTheOpenedEndAndAMissingOneIsLeftToTheOpen)
{
    // The records share device 7 and inode 42 wherever a row needs the path and its target to be
    // one file; otherwise the verdict would be replaced instead of the one the row is about.
    const struct stat fifo = stat_of(S_IFIFO | 0600, own_user, 7, 42);
    const struct stat loose_fifo = stat_of(S_IFIFO | 0644, own_user, 7, 42);
    const struct stat others_fifo = stat_of(S_IFIFO | 0666, other_user, 7, 42);
    const struct stat terminal = stat_of(S_IFCHR | 0620, other_user, 25, 9);
    const struct stat file = stat_of(S_IFREG | 0644, own_user, 7, 42);
    const struct stat others_file = stat_of(S_IFREG | 0644, other_user, 7, 42);
    const struct stat directory = stat_of(S_IFDIR | 0700, own_user, 7, 42);
    const struct stat own_link = stat_of(S_IFLNK | 0777, own_user, 7, 43);
    const struct stat roots_link = stat_of(S_IFLNK | 0777, root_user, 7, 43);
    const struct stat others_link = stat_of(S_IFLNK | 0777, other_user, 7, 43);
    // Inode 44 where the first look saw 42: the path came to name another file between the two
    // calls, although owner and mode are both in order.
    const struct stat moved_fifo = stat_of(S_IFIFO | 0600, own_user, 7, 44);
    struct {
        const char* name;
        // Both records count. The user's own link passes by itself, but leads to foreign_owner
        // when its target is another user's FIFO. A foreign link is refused even if its target is
        // the user's own.
        const struct stat* named;
        // With no target there is nothing to judge, so even another user's link gives none here.
        // That verdict does not mean the path is usable, only that the open has to report the
        // failure.
        const struct stat* target;
        pipe_fault as_read_end;
        pipe_fault as_write_end;
    } const cases[] = {
        {"own private FIFO", &fifo, &fifo, pipe_fault::none, pipe_fault::none},
        {"own FIFO under umask 022", &loose_fifo, &loose_fifo, pipe_fault::open_to_others, pipe_fault::open_to_others},
        {"another user's FIFO", &others_fifo, &others_fifo, pipe_fault::foreign_owner, pipe_fault::foreign_owner},
        {"own link to another user's FIFO", &own_link, &others_fifo, pipe_fault::foreign_owner,
         pipe_fault::foreign_owner},
        {"own link to a FIFO of the user's", &own_link, &fifo, pipe_fault::none, pipe_fault::none},
        {"root's link to a terminal", &roots_link, &terminal, pipe_fault::none, pipe_fault::none},
        {"another user's link to a terminal", &others_link, &terminal, pipe_fault::foreign_link,
         pipe_fault::foreign_link},
        {"another user's link to the user's FIFO", &others_link, &fifo, pipe_fault::foreign_link,
         pipe_fault::foreign_link},
        {"another user's link that leads nowhere", &others_link, nullptr, pipe_fault::none, pipe_fault::none},
        {"regular file", &file, &file, pipe_fault::none, pipe_fault::not_a_pipe},
        {"another user's regular file", &others_file, &others_file, pipe_fault::foreign_owner,
         pipe_fault::not_a_pipe},
        {"directory", &directory, &directory, pipe_fault::directory, pipe_fault::directory},
        {"swapped between lstat and stat", &fifo, &moved_fifo, pipe_fault::replaced, pipe_fault::replaced},
        // Missing, too long, not accessible: the open fails and is reported as it always was.
        {"no such path", nullptr, nullptr, pipe_fault::none, pipe_fault::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row is judged in both directions. Only the two regular-file rows expect different
        // answers.
        EXPECT_EQ(judge_unopened_path(c.named, c.target, pipe_end_kind::read, own_user), c.as_read_end);
        EXPECT_EQ(judge_unopened_path(c.named, c.target, pipe_end_kind::write, own_user), c.as_write_end);
    }
}

// A program that read and wrote one FIFO would get its own bytes back. A serial line carries both
// directions over one device, so the same path twice is right there.
TEST(PipeVerdict, OneFifoAsBothEndsIsRefusedOneDeviceIsNot)
{
    const struct stat fifo = stat_of(S_IFIFO | 0600, own_user, 7, 42);
    const struct stat other_fifo = stat_of(S_IFIFO | 0600, own_user, 7, 43);
    const struct stat serial = stat_of(S_IFCHR | 0660, root_user, 5, 42);
    EXPECT_EQ(judge_end_pair(fifo, fifo), pipe_fault::same_fifo);
    EXPECT_EQ(judge_end_pair(fifo, other_fifo), pipe_fault::none);
    // Inode 42 again, but on device 8 instead of 7. Inode numbers are unique only within one file
    // system, so these are two FIFOs.
    EXPECT_EQ(judge_end_pair(fifo, stat_of(S_IFIFO | 0600, own_user, 8, 42)), pipe_fault::none);
    EXPECT_EQ(judge_end_pair(serial, serial), pipe_fault::none);
}

// Looks for the telling phrases rather than whole lines, so the wording around them may change
// without breaking the test.
TEST(PipeVerdict, EveryRefusalOfASoundPathSaysWhyOnALineOfItsOwn)
{
    // A fault may have several rows, each asking for another phrase of the same line: held has
    // three, and its line must contain them all.
    struct {
        pipe_fault fault;
        const char* says;  // a part of the line that must be there
    } const cases[] = {
        {pipe_fault::foreign_owner, "owned by another user"},
        {pipe_fault::open_to_others, "chmod 600"},
        {pipe_fault::foreign_link, "symbolic link made by another user"},
        {pipe_fault::replaced, "replaced"},
        {pipe_fault::same_fifo, "also the pipe this program reads"},
        {pipe_fault::held, "another program holds it: one controller and one board per pair of pipes"},
        // What to look at: a program given the other one's order reads the pipe its partner reads.
        {pipe_fault::held, "the order of the two paths"},
        {pipe_fault::held, "a program already running on them"},
        {pipe_fault::no_descriptors, "too many files are open"},
        {pipe_fault::no_proc, "/proc is not mounted"},
        {pipe_fault::directory, "it is a directory"},
        {pipe_fault::not_a_pipe, "a regular file or a block device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        const char* const reason = pipe_fault_reason(c.fault);
        // ASSERT and not EXPECT: building a std::string from a null pointer is undefined, so the
        // test must end here if a fault has no reason.
        ASSERT_NE(reason, nullptr);
        const std::string line = reason;
        // rfind with position 0 can match only at the very start, so it gives 0 when the line
        // begins with two spaces and npos otherwise.
        EXPECT_EQ(line.rfind("  ", 0), 0u) << "not indented under the first line: " << line;
        EXPECT_NE(line.find(c.says), std::string::npos) << line;
        // The text must not bring a newline of its own, not even at its end.
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    }
    // A path that cannot be opened for a reason errno alone gives is said by the first line alone;
    // a missing one by a line that names both pipes (format_pipe_fault_reason).
    EXPECT_EQ(pipe_fault_reason(pipe_fault::none), nullptr);
    EXPECT_EQ(pipe_fault_reason(pipe_fault::missing), nullptr);
    EXPECT_EQ(pipe_fault_reason(pipe_fault::cannot_open), nullptr);
}

}  // namespace
