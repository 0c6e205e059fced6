// Bad input on the command line of both programs, and a controller whose standard input is not a
// terminal. A path that cannot serve as its pipe end is reported by name with status 100, and the
// program leaves everything as it found it: nothing created, nothing written.
#include "test_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kvo_test;

namespace {

constexpr auto end_deadline = 20s;

enum class program { controller, simulator };
enum class end { read, write };  // the first argument is the read end for both programs
enum class bad { missing, directory, regular_file, path_too_long, name_too_long, empty, control_bytes };

struct bad_case {
    const char* name;
    program which;
    end at;
    bad path;
};

void PrintTo(const bad_case& c, std::ostream* out)
{
    *out << c.name;
}

const std::string file_content = "precious\nbytes\n";

std::string content_of(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every entry below `path`, one level of subdirectories included.
std::set<std::string> entries_below(const std::string& path)
{
    std::set<std::string> names;
    DIR* const dir = opendir(path.c_str());
    if (dir == nullptr) {
        return names;
    }
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        names.insert(name);
        for (const std::string& inner : entries_below(path + "/" + name)) {
            names.insert(name + "/" + inner);
        }
    }
    closedir(dir);
    return names;
}

std::string make_bad_path(const temp_dir& dir, bad kind)
{
    switch (kind) {
    case bad::missing:
        return dir.file("missing");
    case bad::directory:
        mkdir(dir.file("directory").c_str(), 0700);
        return dir.file("directory");
    case bad::regular_file:
        std::ofstream(dir.file("file"), std::ios::binary) << file_content;
        return dir.file("file");
    case bad::path_too_long: {
        // Short components, so that it is the length of the whole path that is refused.
        std::string path = dir.path;
        while (path.size() <= PATH_MAX) {
            path += "/a";
        }
        return path;
    }
    case bad::name_too_long:
        return dir.file(std::string(NAME_MAX + 1, 'n'));
    case bad::empty:
        return "";
    case bad::control_bytes:
        // Missing, and named with a terminal's controls: "clear the screen", a bell.
        return dir.file("a\x1b[2J\x07");
    }
    return "";
}

// A text as the messages show one from outside: written out here for ASCII's controls, the only
// ones the paths above hold, apart from the programs' own rule.
std::string escaped(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            char escape[5];
            snprintf(escape, sizeof escape, "\\x%02x", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out;
}

// A path that is there and is no pipe says why on a second line; one that is missing says how to
// make both; one that cannot be opened at all is told by the first line alone.
std::string expected_refusal(bad kind, const std::string& path, const std::string& command, const std::string& reply)
{
    switch (kind) {
    case bad::missing:
        return missing_pipe_refusal(path, command, reply);
    case bad::directory:
        return pipe_refusal(path, directory_reason);
    case bad::regular_file:
        return pipe_refusal(path, overwritten_reason);
    case bad::control_bytes:
        return missing_pipe_refusal(escaped(path), escaped(command), escaped(reply));
    case bad::path_too_long:
    case bad::name_too_long:
    case bad::empty:
        break;
    }
    return pipe_refusal(path);
}

struct BadPath : testing::TestWithParam<bad_case> {};

TEST_P(BadPath, IsReportedWithStatus100AndNothingChanges)
{
    const bad_case& c = GetParam();
    temp_dir dir;
    const std::string fifo = dir.fifo("fifo");
    const std::string bad_path = make_bad_path(dir, c.path);
    const std::set<std::string> before = entries_below(dir.path);
    const std::string& read_path = c.at == end::read ? bad_path : fifo;
    const std::string& write_path = c.at == end::write ? bad_path : fifo;
    const std::string& binary = c.which == program::controller ? controller_path() : simulator_path();

    child_process child = c.which == program::controller ? spawn_on_pty(binary, {read_path, write_path})
                                                         : spawn_with_pipes(binary, {read_path, write_path});
    // A read end that cannot be opened is reported only after the write end's open, and a FIFO's
    // write open waits for a reader: be that reader, and see that it is given nothing.
    scoped_fd reader;
    if (c.at == end::read) {
        reader = scoped_fd(open_fifo_read(fifo));
    }
    ASSERT_TRUE(wait_exit(child, end_deadline)) << "still running with " << c.name;
    EXPECT_EQ(exit_code(child), 100) << child.err_text;
    const std::string& command_path = c.which == program::controller ? write_path : read_path;
    const std::string& reply_path = c.which == program::controller ? read_path : write_path;
    EXPECT_EQ(child.err_text, expected_refusal(c.path, bad_path, command_path, reply_path));
    EXPECT_EQ(child.out_text, "");
    EXPECT_EQ(entries_below(dir.path), before) << "something was created";
    if (c.path == bad::regular_file) {
        EXPECT_EQ(content_of(bad_path), file_content) << "the file was written";
    }
    if (reader.fd >= 0) {
        EXPECT_EQ(read_bytes(reader.fd, 1, 100ms), "") << "a byte was written";
    }
}

const bad_case bad_cases[] = {
    {"ControllerReplyMissing", program::controller, end::read, bad::missing},
    {"ControllerReplyDirectory", program::controller, end::read, bad::directory},
    {"ControllerReplyPathTooLong", program::controller, end::read, bad::path_too_long},
    {"ControllerReplyNameTooLong", program::controller, end::read, bad::name_too_long},
    {"ControllerReplyEmpty", program::controller, end::read, bad::empty},
    {"ControllerReplyControlBytes", program::controller, end::read, bad::control_bytes},
    {"ControllerCommandMissing", program::controller, end::write, bad::missing},
    {"ControllerCommandDirectory", program::controller, end::write, bad::directory},
    {"ControllerCommandRegularFile", program::controller, end::write, bad::regular_file},
    {"ControllerCommandPathTooLong", program::controller, end::write, bad::path_too_long},
    {"ControllerCommandNameTooLong", program::controller, end::write, bad::name_too_long},
    {"ControllerCommandEmpty", program::controller, end::write, bad::empty},
    {"SimulatorCommandMissing", program::simulator, end::read, bad::missing},
    {"SimulatorCommandDirectory", program::simulator, end::read, bad::directory},
    {"SimulatorCommandPathTooLong", program::simulator, end::read, bad::path_too_long},
    {"SimulatorCommandNameTooLong", program::simulator, end::read, bad::name_too_long},
    {"SimulatorCommandEmpty", program::simulator, end::read, bad::empty},
    {"SimulatorCommandControlBytes", program::simulator, end::read, bad::control_bytes},
    {"SimulatorReplyMissing", program::simulator, end::write, bad::missing},
    {"SimulatorReplyDirectory", program::simulator, end::write, bad::directory},
    {"SimulatorReplyRegularFile", program::simulator, end::write, bad::regular_file},
    {"SimulatorReplyPathTooLong", program::simulator, end::write, bad::path_too_long},
    {"SimulatorReplyNameTooLong", program::simulator, end::write, bad::name_too_long},
    {"SimulatorReplyEmpty", program::simulator, end::write, bad::empty},
};

INSTANTIATE_TEST_SUITE_P(Paths, BadPath, testing::ValuesIn(bad_cases),
                         [](const testing::TestParamInfo<bad_case>& info) { return info.param.name; });

// The controller with keys that do not come from a terminal: it runs without raw mode, waits for
// its keys without spinning and ends in order on `q`.
struct NotATerminal : testing::Test {
    temp_dir dir;
    std::string reply = dir.fifo("reply");
    std::string command = dir.fifo("command");
    scoped_fd board_in{open_fifo_read(command)};
    scoped_fd board_out;

    void connect(child_process& controller)
    {
        board_out = scoped_fd(open_fifo_write(reply, end_deadline));
        ASSERT_GE(board_out.fd, 0) << controller.err_text;
        ASSERT_TRUE(wait_for_text(controller, stream::out, "Call join to the thread Keyboard", end_deadline))
            << controller.out_text << controller.err_text;
    }

    // Without a terminal there is no newline translation: the join lines end in "\n" alone.
    static void expect_orderly_end(child_process& controller)
    {
        ASSERT_TRUE(wait_exit(controller, end_deadline)) << controller.err_text;
        EXPECT_EQ(exit_code(controller), 0) << controller.err_text;
        std::size_t at = 0;
        for (const char* name : {"Keyboard", "Output", "Input", "Alarm"}) {
            const std::string line = std::string("Joining the thread ") + name + " has been OK - exit value 0\n";
            at = controller.out_text.find(line, at);
            ASSERT_NE(at, std::string::npos) << line << " missing or out of order:\n" << controller.out_text;
        }
    }
};

TEST_F(NotATerminal, OpenPipeWaitsIdleForKeysAndQuitEndsInOrder)
{
    child_process controller = spawn_with_pipes(controller_path(), {reply, command});
    ASSERT_NO_FATAL_FAILURE(connect(controller));
    const long cpu_before = cpu_time_ms(controller.pid);
    for (const auto stop = std::chrono::steady_clock::now() + 2s; std::chrono::steady_clock::now() < stop;) {
        pump(controller, 100ms);
    }
    const long cpu_after = cpu_time_ms(controller.pid);
    ASSERT_GE(cpu_before, 0);
    EXPECT_LT(cpu_after - cpu_before, 300) << "a thread is busy while no key comes";
    send_keys(controller, "3q");
    EXPECT_EQ(read_bytes(board_in.fd, 1, 5s), "3");
    expect_orderly_end(controller);
}

TEST_F(NotATerminal, RegularFileKeysAreSentThenQuitEnds)
{
    const std::string keys = dir.file("keys");
    std::ofstream(keys, std::ios::binary) << "3hqe";
    // The shell only puts the file on standard input before it becomes the controller.
    child_process controller = spawn_with_pipes(
        "/bin/sh", {"-c", "exec \"$0\" \"$1\" \"$2\" < \"$3\"", controller_path(), reply, command, keys});
    // All the keys are there at once, so the controller can be gone before a board would open the
    // reply pipe: no board is connected here, none is needed for the keys to go out.
    expect_orderly_end(controller);
    // The keys up to `q`, and not one after it.
    EXPECT_EQ(read_bytes(board_in.fd, 3, 1s), "3h");
}

}  // namespace
