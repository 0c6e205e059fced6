// Pipes that another local user can reach, given to the real programs: a FIFO of another user
// open to all, a link to one, a FIFO of the user's own that others may read, a link that another
// user planted in front of a terminal, and one FIFO as both ends. Each is refused with status 100,
// the path on the first line and the reason on the second, and the program leaves it untouched.
// Pseudo-terminals stand in for serial ports, which stay accepted, also as both ends. Files of
// another user (nobody) are made with chown; without root those cases are skipped.
#include "test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using namespace kvo_test;

namespace {

constexpr auto start_deadline = 20s;
constexpr auto end_deadline = 20s;
constexpr uid_t nobody = 65534;

const std::string owned_by_another = "  it is owned by another user\n";
const std::string open_to_others = "  other users may read or write it; make it private with chmod 600\n";
const std::string planted_link = "  it is a symbolic link made by another user\n";
const std::string same_fifo = "  it is also the pipe this program reads; each direction needs a FIFO of its own\n";

// A pseudo-terminal in raw mode: its slave side is the character device that the programs are
// given, its master side is the far end the test reads and writes.
struct pty_device {
    scoped_fd master;
    scoped_fd slave;
    std::string path;
    pty_device()
    {
        int m = -1;
        int s = -1;
        char name[256];
        if (openpty(&m, &s, name, nullptr, nullptr) != 0) {
            return;
        }
        master = scoped_fd(m);
        slave = scoped_fd(s);
        fcntl(m, F_SETFD, FD_CLOEXEC);
        fcntl(s, F_SETFD, FD_CLOEXEC);
        fcntl(m, F_SETFL, O_NONBLOCK);
        path = name;
        termios raw{};
        tcgetattr(s, &raw);
        cfmakeraw(&raw);
        tcsetattr(s, TCSANOW, &raw);
    }
};

enum class program { controller, simulator };
enum class end { read, write };  // the first argument is the read end for both programs
enum class foul {
    others_fifo,
    link_to_others_fifo,
    own_fifo_others_may_read,
    planted_link_to_terminal,
    others_regular_file,
};

struct foul_case {
    const char* name;
    program which;
    end at;
    foul path;
    const std::string* reason;
};

void PrintTo(const foul_case& c, std::ostream* out)
{
    *out << c.name;
}

bool needs_root(foul kind)
{
    return kind != foul::own_fifo_others_may_read;
}

std::string make_foul_path(const temp_dir& dir, foul kind, const std::string& terminal)
{
    switch (kind) {
    case foul::others_fifo: {
        const std::string path = dir.fifo("theirs");
        chmod(path.c_str(), 0666);
        EXPECT_EQ(chown(path.c_str(), nobody, nobody), 0);
        return path;
    }
    case foul::link_to_others_fifo: {
        const std::string target = make_foul_path(dir, foul::others_fifo, terminal);
        EXPECT_EQ(symlink(target.c_str(), dir.file("link").c_str()), 0);
        return dir.file("link");
    }
    case foul::own_fifo_others_may_read: {
        // What mkfifo makes under umask 022.
        const std::string path = dir.fifo("loose");
        chmod(path.c_str(), 0644);
        return path;
    }
    case foul::others_regular_file: {
        // Read as replies, it would feed the controller whatever she appends; as commands, the board.
        const std::string path = dir.file("recording");
        std::ofstream(path) << "hhh3";
        chmod(path.c_str(), 0644);
        EXPECT_EQ(chown(path.c_str(), nobody, nobody), 0);
        return path;
    }
    case foul::planted_link_to_terminal: {
        const std::string link = dir.file("planted");
        EXPECT_EQ(symlink(terminal.c_str(), link.c_str()), 0);
        EXPECT_EQ(lchown(link.c_str(), nobody, nobody), 0);
        return link;
    }
    }
    return "";
}

child_process start(program which, const std::vector<std::string>& args)
{
    return which == program::controller ? spawn_on_pty(controller_path(), args)
                                        : spawn_with_pipes(simulator_path(), args);
}

struct ForeignPipe : testing::TestWithParam<foul_case> {};

TEST_P(ForeignPipe, IsRefusedWithItsReasonAndGivenNothing)
{
    const foul_case& c = GetParam();
    if (needs_root(c.path) && geteuid() != 0) {
        GTEST_SKIP() << "making a file of another user needs root";
    }
    temp_dir dir;
    pty_device terminal;  // another user's terminal, as far as the programs can tell
    ASSERT_FALSE(terminal.path.empty());
    const std::string good = dir.fifo("good");
    const std::string foul_path = make_foul_path(dir, c.path, terminal.path);
    const std::string& read_path = c.at == end::read ? foul_path : good;
    const std::string& write_path = c.at == end::write ? foul_path : good;

    // A reader on the write end, so that a program that went on past the refusal would not wait
    // in that open: here that is the other user, who would take every byte written; or, with the
    // refused path on the read end, the test on the good FIFO.
    scoped_fd reader(open(write_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    child_process child = start(c.which, {read_path, write_path});
    ASSERT_TRUE(wait_exit(child, end_deadline)) << c.name << " was taken as a pipe";
    EXPECT_EQ(exit_code(child), 100) << child.err_text;
    EXPECT_EQ(child.err_text, "Cannot open named pipe port " + foul_path + "\n" + *c.reason);
    EXPECT_EQ(child.out_text, "");
    if (reader.fd >= 0) {
        EXPECT_EQ(read_bytes(reader.fd, 1, 100ms), "") << "a byte was written";
    }
    EXPECT_EQ(read_bytes(terminal.master.fd, 1, 100ms), "") << "a byte reached the terminal";
}

const foul_case foul_cases[] = {
    {"ControllerReplyOfAnotherUser", program::controller, end::read, foul::others_fifo, &owned_by_another},
    {"ControllerCommandOfAnotherUser", program::controller, end::write, foul::others_fifo, &owned_by_another},
    {"ControllerReplyLinkToAnotherUsers", program::controller, end::read, foul::link_to_others_fifo,
     &owned_by_another},
    {"ControllerCommandLinkToAnotherUsers", program::controller, end::write, foul::link_to_others_fifo,
     &owned_by_another},
    {"ControllerReplyOthersMayRead", program::controller, end::read, foul::own_fifo_others_may_read,
     &open_to_others},
    {"ControllerCommandOthersMayRead", program::controller, end::write, foul::own_fifo_others_may_read,
     &open_to_others},
    {"ControllerCommandPlantedLinkToATerminal", program::controller, end::write, foul::planted_link_to_terminal,
     &planted_link},
    {"ControllerReplyPlantedLinkToATerminal", program::controller, end::read, foul::planted_link_to_terminal,
     &planted_link},
    {"ControllerReplyRegularFileOfAnotherUser", program::controller, end::read, foul::others_regular_file,
     &owned_by_another},
    {"SimulatorCommandOfAnotherUser", program::simulator, end::read, foul::others_fifo, &owned_by_another},
    {"SimulatorCommandRegularFileOfAnotherUser", program::simulator, end::read, foul::others_regular_file,
     &owned_by_another},
    {"SimulatorReplyOfAnotherUser", program::simulator, end::write, foul::others_fifo, &owned_by_another},
    {"SimulatorReplyLinkToAnotherUsers", program::simulator, end::write, foul::link_to_others_fifo,
     &owned_by_another},
    {"SimulatorCommandOthersMayRead", program::simulator, end::read, foul::own_fifo_others_may_read,
     &open_to_others},
    {"SimulatorReplyOthersMayRead", program::simulator, end::write, foul::own_fifo_others_may_read,
     &open_to_others},
    {"SimulatorReplyPlantedLinkToATerminal", program::simulator, end::write, foul::planted_link_to_terminal,
     &planted_link},
};

INSTANTIATE_TEST_SUITE_P(PrivatePipes, ForeignPipe, testing::ValuesIn(foul_cases),
                         [](const testing::TestParamInfo<foul_case>& info) { return info.param.name; });

// A FIFO that others may open (what mkfifo makes under umask 022), with the program alone on the
// pipes: it is refused before the program waits for its partner, which here never comes. Whichever
// end is loose, and whichever program is started first, the one started never waits on it.
struct loose_case {
    const char* name;
    program which;
    mode_t read_mode;
    mode_t write_mode;
    end refused;
};

void PrintTo(const loose_case& c, std::ostream* out)
{
    *out << c.name;
}

struct LoosePipeAlone : testing::TestWithParam<loose_case> {};

TEST_P(LoosePipeAlone, IsRefusedAtOnceWithoutAPartner)
{
    const loose_case& c = GetParam();
    temp_dir dir;
    const std::string read_path = dir.fifo("read");
    const std::string write_path = dir.fifo("write");
    ASSERT_EQ(chmod(read_path.c_str(), c.read_mode), 0);
    ASSERT_EQ(chmod(write_path.c_str(), c.write_mode), 0);
    child_process child = start(c.which, {read_path, write_path});
    // Far more than a refusal takes, even on a loaded machine; a program that waits for its
    // partner never ends.
    ASSERT_TRUE(wait_exit(child, 5s)) << "waited for a partner on a pipe it refuses";
    EXPECT_EQ(exit_code(child), 100) << child.err_text;
    const std::string& refused = c.refused == end::read ? read_path : write_path;
    EXPECT_EQ(child.err_text, "Cannot open named pipe port " + refused + "\n" + open_to_others);
    EXPECT_EQ(child.out_text, "");
}

const loose_case loose_cases[] = {
    {"ControllerBothLoose", program::controller, 0644, 0644, end::read},
    {"ControllerReplyLoose", program::controller, 0644, 0600, end::read},
    {"ControllerCommandLoose", program::controller, 0600, 0644, end::write},
    {"SimulatorBothLoose", program::simulator, 0644, 0644, end::read},
    {"SimulatorCommandLoose", program::simulator, 0644, 0600, end::read},
    {"SimulatorReplyLoose", program::simulator, 0600, 0644, end::write},
};

INSTANTIATE_TEST_SUITE_P(PrivatePipes, LoosePipeAlone, testing::ValuesIn(loose_cases),
                         [](const testing::TestParamInfo<loose_case>& info) { return info.param.name; });

// One FIFO as both ends: the program would read back what it writes.
TEST(PrivatePipes, OneFifoAsBothEndsIsRefused)
{
    for (const program which : {program::controller, program::simulator}) {
        SCOPED_TRACE(which == program::controller ? "controller" : "simulator");
        temp_dir dir;
        const std::string fifo = dir.fifo("both");
        child_process child = start(which, {fifo, fifo});
        ASSERT_TRUE(wait_exit(child, end_deadline)) << "one FIFO was taken as both ends";
        EXPECT_EQ(exit_code(child), 100);
        EXPECT_EQ(child.err_text, "Cannot open named pipe port " + fifo + "\n" + same_fifo);
        EXPECT_EQ(child.out_text, "");
    }
}

// A serial port is one character device for both directions; a pseudo-terminal plays it.
TEST(PrivatePipes, ControllerTakesOneCharacterDeviceAsBothEnds)
{
    pty_device board;
    ASSERT_FALSE(board.path.empty());
    child_process controller = spawn_on_pty(controller_path(), {board.path, board.path});
    ASSERT_TRUE(wait_for_text(controller, stream::out, "Call join to the thread Keyboard", start_deadline))
        << controller.err_text;
    send_keys(controller, "3");
    EXPECT_EQ(read_bytes(board.master.fd, 1, 5s), "3");
    write_bytes(board.master.fd, "h");
    EXPECT_TRUE(wait_for_drawing(
        controller, [](const status_drawing& d) { return d.sent == '3' && d.received == 'h'; }, 10s));
    send_keys(controller, "q");
    ASSERT_TRUE(wait_exit(controller, end_deadline)) << controller.err_text;
    EXPECT_EQ(exit_code(controller), 0) << controller.err_text;
}

TEST(PrivatePipes, SimulatorTakesOneCharacterDeviceAsBothEndsAlsoThroughItsOwnLink)
{
    pty_device board;
    ASSERT_FALSE(board.path.empty());
    temp_dir dir;
    const std::string link = dir.file("serial");
    ASSERT_EQ(symlink(board.path.c_str(), link.c_str()), 0);
    child_process simulator = spawn_with_pipes(simulator_path(), {link, board.path});
    // The simulator opens its ends at once: a device needs no reader to be there.
    write_bytes(board.master.fd, "h");
    EXPECT_EQ(read_bytes(board.master.fd, 1, 10s), "h") << simulator.err_text;
    write_bytes(board.master.fd, "b");
    EXPECT_EQ(read_bytes(board.master.fd, 1, 10s), "b");
    ASSERT_TRUE(wait_exit(simulator, end_deadline)) << simulator.err_text;
    EXPECT_EQ(exit_code(simulator), 0) << simulator.err_text;
    EXPECT_EQ(simulator.out_text, "hello\nbye\n");
}

}  // namespace
