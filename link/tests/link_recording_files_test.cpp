// The trace and the waveform files of the real link: what stands at their paths (a FIFO, a device,
// another user's file, a path through another user's symbolic link) is refused at once with status
// 2 and left as it was; a file of the user's own is taken, emptied and made private; and a file
// that a full disk cuts is said once while the bytes go on passing, and ends the link with status
// 1. Files of another user (nobody) are made with chown, which needs root; the full disk is a
// small tmpfs in a mount namespace of the link's own. Where either is not allowed, those cases are
// skipped.
#include "link_test_board.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <ostream>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kvo_link_test;

namespace {

constexpr auto end_deadline = 10s;
constexpr uid_t nobody = 65534;

bool can_give_files_away()
{
    return geteuid() == 0;
}

// What a case puts at the path: the path given to the link, a file that must be left as it is
// ("" for none), the reason the link must give, and a reader that keeps a FIFO open.
struct planted {
    std::string path;
    std::string guarded;
    std::string reason;
    scoped_fd reader;
};

struct refused_case {
    const char* name;
    bool needs_root;
    std::function<planted(const temp_dir&)> make;
};

void PrintTo(const refused_case& c, std::ostream* out)
{
    *out << c.name;
}

const std::string guarded_text = "a private file of somebody's\n";

std::string file_of(const std::string& path, mode_t mode, uid_t owner)
{
    std::ofstream(path) << guarded_text;
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    EXPECT_EQ(chown(path.c_str(), owner, owner), 0);
    return path;
}

const refused_case refused_cases[] = {
    // With nobody reading it, a blocking open would wait for a reader for ever.
    {"Fifo", false,
     [](const temp_dir& dir) {
         return planted{dir.fifo("record"), "", "it is a FIFO, not a regular file", {}};
     }},
    // With a reader, the open returns and the record would go to whoever reads.
    {"FifoWithAReader", false,
     [](const temp_dir& dir) {
         const std::string path = dir.fifo("record");
         return planted{path, "", "it is a FIFO, not a regular file",
                        scoped_fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))};
     }},
    {"CharacterDevice", false,
     [](const temp_dir&) {
         return planted{"/dev/null", "", "it is a character device, not a regular file", {}};
     }},
    {"Directory", false,
     [](const temp_dir& dir) {
         const std::string path = dir.file("record");
         EXPECT_EQ(mkdir(path.c_str(), 0700), 0);
         return planted{path, "", "it is a directory, not a regular file", {}};
     }},
    // Writable by all, so that even a user who is not root could write it.
    {"OtherUsersFileForAll", true,
     [](const temp_dir& dir) {
         const std::string path = file_of(dir.file("record"), 0666, nobody);
         return planted{path, path, "it is owned by another user", {}};
     }},
    // In a shared sticky directory such as /tmp, another user points a directory link of theirs
    // at a private directory of the user's: the path reaches the user's own file through it.
    {"ThroughOtherUsersDirectoryLink", true,
     [](const temp_dir& dir) {
         const std::string shared = dir.file("shared");
         const std::string own = dir.file("own");
         EXPECT_EQ(mkdir(shared.c_str(), 0700), 0);
         EXPECT_EQ(chmod(shared.c_str(), 01777), 0);
         EXPECT_EQ(mkdir(own.c_str(), 0700), 0);
         const std::string precious = file_of(own + "/precious", 0600, geteuid());
         const std::string link = shared + "/planted";
         EXPECT_EQ(symlink(own.c_str(), link.c_str()), 0);
         EXPECT_EQ(lchown(link.c_str(), nobody, nobody), 0);
         return planted{link + "/precious", precious, link + " is a symbolic link made by another user", {}};
     }},
};

struct LinkRecordPath : ::testing::TestWithParam<refused_case> {};

TEST_P(LinkRecordPath, IsRefusedAtOnceWithStatus2AndLeftAsItWas)
{
    const refused_case& c = GetParam();
    if (c.needs_root && !can_give_files_away()) {
        GTEST_SKIP() << "making a file of another user needs root";
    }
    for (const char* option : {"--trace", "--vcd"}) {
        SCOPED_TRACE(option);
        temp_dir dir;
        const std::string command = dir.fifo("command");
        const std::string reply = dir.fifo("reply");
        pty_board board = plug_pty_board();
        const planted what = c.make(dir);
        struct stat before {};
        if (!what.guarded.empty()) {
            ASSERT_EQ(stat(what.guarded.c_str(), &before), 0);
        }
        // Nobody plays the controller: a link that took the file would go on to wait for one.
        child_process link = spawn_with_pipes(link_program(), {option, what.path, board.slave_path, command, reply});
        ASSERT_TRUE(wait_exit(link, end_deadline)) << "kvo-link did not refuse " << what.path << ": " << link.err_text;
        EXPECT_EQ(exit_code(link), 2);
        EXPECT_EQ(link.err_text, "kvo-link: cannot make " + what.path + ": " + what.reason + "\n");
        if (!what.guarded.empty()) {
            struct stat after {};
            ASSERT_EQ(stat(what.guarded.c_str(), &after), 0);
            EXPECT_EQ(file_text(what.guarded), guarded_text);
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(after.st_uid, before.st_uid);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LinkRecordPath, ::testing::ValuesIn(refused_cases),
                         [](const ::testing::TestParamInfo<refused_case>& info) { return info.param.name; });

// A waveform refused after the trace was reached: the trace is left as it was, and one that this
// run made is taken away again.
TEST(LinkRecordFile, OneRefusedLeavesTheOtherAsItWasOrTakesAwayTheOneItMade)
{
    for (const bool trace_there : {false, true}) {
        SCOPED_TRACE(trace_there ? "the user's own trace" : "a new trace");
        temp_dir dir;
        const std::string command = dir.fifo("command");
        const std::string reply = dir.fifo("reply");
        const std::string trace = dir.file("trace");
        const std::string waveform = dir.fifo("waveform");
        if (trace_there) {
            std::ofstream(trace) << guarded_text;
        }
        pty_board board = plug_pty_board();
        child_process link =
            spawn_with_pipes(link_program(), {"--trace", trace, "--vcd", waveform, board.slave_path, command, reply});
        ASSERT_TRUE(wait_exit(link, end_deadline)) << link.err_text;
        EXPECT_EQ(exit_code(link), 2);
        EXPECT_EQ(link.err_text, "kvo-link: cannot make " + waveform + ": it is a FIFO, not a regular file\n");
        if (trace_there) {
            EXPECT_EQ(file_text(trace), guarded_text) << "the trace was changed";
        } else {
            EXPECT_NE(access(trace.c_str(), F_OK), 0) << "the trace this run made was left";
        }
    }
}

// The trace and the waveform in one file would be interleaved a line at a time, both spoilt: the
// same path, a hard link, a symbolic link or a way through ".." is refused at once with status 2,
// and what is there is left as it was.
TEST(LinkRecordFile, OneFileForBothRecordsIsRefused)
{
    temp_dir dir;
    const std::string command = dir.fifo("command");
    const std::string reply = dir.fifo("reply");
    const std::string there = dir.file("there");
    std::ofstream(there) << guarded_text;
    ASSERT_EQ(link(there.c_str(), dir.file("hard").c_str()), 0);
    ASSERT_EQ(symlink("there", dir.file("soft").c_str()), 0);
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0700), 0);
    const std::pair<std::string, std::string> cases[] = {
        {dir.file("new"), dir.file("new")},
        {dir.file("new"), dir.file("sub/../new")},
        {there, there},
        {there, dir.file("hard")},
        {dir.file("soft"), there},
    };
    pty_board board = plug_pty_board();
    for (const auto& [trace, waveform] : cases) {
        SCOPED_TRACE(trace + " and " + waveform);
        child_process link =
            spawn_with_pipes(link_program(), {"--trace", trace, "--vcd", waveform, board.slave_path, command, reply});
        ASSERT_TRUE(wait_exit(link, end_deadline)) << link.err_text;
        EXPECT_EQ(exit_code(link), 2);
        EXPECT_EQ(link.err_text.substr(0, link.err_text.find('\n')),
                  "kvo-link: --vcd " + waveform + " is the file of --trace too: each record needs a file of its own");
        EXPECT_EQ(file_text(there), guarded_text);
        EXPECT_NE(access(dir.file("new").c_str(), F_OK), 0) << "a record was made";
    }
}

// What an earlier run left, made under umask 022: emptied, and private as a new file is.
TEST(LinkRecordFile, AnOwnExistingFileIsEmptiedAndMadePrivate)
{
    const struct {
        const char* option;
        const char* starts;
    } table[] = {{"--trace", "board on"}, {"--vcd", "$version kvo-link "}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.option);
        link_run run;
        const std::string path = run.dir.file("record");
        std::ofstream(path) << std::string(5000, 'o') << "\nan earlier run\n";
        ASSERT_EQ(chmod(path.c_str(), 0644), 0);
        ASSERT_NO_FATAL_FAILURE(run.start({row.option, path}));
        ASSERT_EQ(run.to_board("h"), "h");
        ASSERT_TRUE(run.stop()) << run.link.err_text;
        struct stat info {};
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        const std::string text = file_text(path);
        EXPECT_EQ(text.find("an earlier run"), std::string::npos) << text;
        EXPECT_EQ(text.find("ooo"), std::string::npos) << text;
        EXPECT_NE(text.find(row.starts), std::string::npos) << text;
        EXPECT_LT(text.find(row.starts), 30u) << text;
    }
}

// The link started in a mount namespace of its own, where `dir` is a tmpfs of 64 KiB that a file
// already fills but for 8 KiB: a few hundred bytes fill the rest.
std::vector<std::string> small_disk_launcher(const std::string& dir)
{
    std::vector<std::string> command{"/usr/bin/unshare", "--mount", "--propagation", "private"};
    if (geteuid() != 0) {
        command.emplace_back("--map-root-user");
    }
    const std::vector<std::string> script{"/bin/sh", "-c",
                                          "mount -t tmpfs -o size=64k tmpfs \"$1\" || exit 77\n"
                                          "head -c 57344 /dev/zero >\"$1/filler\" || exit 77\n"
                                          "shift\n"
                                          "exec \"$@\"\n",
                                          "sh", dir};
    command.insert(command.end(), script.begin(), script.end());
    return command;
}

bool small_disk_works()
{
    temp_dir dir;
    if (access("/usr/bin/unshare", X_OK) != 0) {
        return false;
    }
    std::vector<std::string> command = small_disk_launcher(dir.path);
    command.emplace_back("/bin/true");
    child_process probe = spawn_with_pipes(command.front(), {command.begin() + 1, command.end()});
    return wait_exit(probe, end_deadline) && exit_code(probe) == 0;
}

TEST(LinkRecordCut, ByAFullDiskIsSaidOnceAndTheBytesGoOnPassing)
{
    if (!small_disk_works()) {
        GTEST_SKIP() << "no tmpfs of its own (unshare --mount and mount -t tmpfs) for this user";
    }
    const struct {
        const char* option;
        const char* name;
        const char* what;
    } table[] = {{"--trace", "trace", "trace"}, {"--vcd", "wave.vcd", "waveform"}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.option);
        link_run run;
        const std::string small = run.dir.file("small");
        ASSERT_EQ(mkdir(small.c_str(), 0700), 0);
        const std::string path = small + "/" + row.name;
        const std::string said =
            "kvo-link: " + path + ": No space left on device; the " + row.what + " stops here and the link goes on\n";
        run.launcher = small_disk_launcher(small);
        ASSERT_NO_FATAL_FAILURE(run.start({row.option, path}));
        // Different bytes each way, so that the waveform changes with every one.
        const std::string bytes = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
        for (int round = 0; round < 100 && run.link.err_text.find(said) == std::string::npos; ++round) {
            ASSERT_EQ(run.to_board(bytes), bytes) << round;
            ASSERT_EQ(run.from_board(bytes), bytes) << round;
            pump(run.link, 10ms);
        }
        ASSERT_TRUE(wait_for_text(run.link, stream::err, said, end_deadline)) << run.link.err_text;
        // The file, as the link sees it in its namespace: what it holds ends with a whole line.
        const std::string text = file_text("/proc/" + std::to_string(run.link.pid) + "/root" + path);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '\n') << "cut in the middle of a line";
        for (int round = 0; round < 5; ++round) {
            EXPECT_EQ(run.to_board(bytes), bytes) << "after the cut";
            EXPECT_EQ(run.from_board(bytes), bytes) << "after the cut";
        }
        ASSERT_TRUE(end_by_signal(run.link, SIGTERM, end_deadline)) << run.link.err_text;
        EXPECT_EQ(exit_code(run.link), 1) << run.link.err_text;
        EXPECT_EQ(count_of(run.link.err_text, "kvo-link: " + path + ":"), 1u) << run.link.err_text;
    }
}

// A file-size limit (`ulimit -f`) stops a record as a full disk does: the kernel's SIGXFSZ for the
// link's own write is that write's failure (EFBIG), said once, and the link goes on to end with
// status 1 on SIGTERM, not by the signal. The limit is set, and SIGXFSZ put to its default
// whatever the test's runner left it at, by the launcher, for the link alone.
TEST(LinkRecordCut, ByTheFileSizeLimitIsSaidOnceAndTheLinkGoesOn)
{
    if (access("/usr/bin/prlimit", X_OK) != 0) {
        GTEST_SKIP() << "no prlimit (util-linux) to set the link's file-size limit";
    }
    constexpr int limit = 8192;
    const struct {
        const char* option;
        const char* what;
    } table[] = {{"--trace", "trace"}, {"--vcd", "waveform"}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.option);
        link_run run;
        const std::string path = run.dir.file("record");
        const std::string said =
            "kvo-link: " + path + ": File too large; the " + std::string(row.what) + " stops here and the link goes on\n";
        run.launcher = {"/usr/bin/prlimit", "--fsize=" + std::to_string(limit), "/usr/bin/env",
                        "--default-signal=XFSZ"};
        ASSERT_NO_FATAL_FAILURE(run.start({row.option, path}));
        const std::string bytes = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
        for (int round = 0; round < 100 && run.link.err_text.find(said) == std::string::npos && child_running(run.link);
             ++round) {
            ASSERT_EQ(run.to_board(bytes), bytes) << round << ": " << run.link.err_text;
            ASSERT_EQ(run.from_board(bytes), bytes) << round << ": " << run.link.err_text;
            pump(run.link, 10ms);
        }
        ASSERT_TRUE(wait_for_text(run.link, stream::err, said, end_deadline)) << run.link.err_text;
        const std::string text = file_text(path);
        ASSERT_FALSE(text.empty());
        EXPECT_LE(text.size(), static_cast<std::size_t>(limit));
        EXPECT_EQ(text.back(), '\n') << "cut in the middle of a line";
        for (int round = 0; round < 5; ++round) {
            EXPECT_EQ(run.to_board(bytes), bytes) << "after the cut";
            EXPECT_EQ(run.from_board(bytes), bytes) << "after the cut";
        }
        ASSERT_TRUE(end_by_signal(run.link, SIGTERM, end_deadline)) << run.link.err_text;
        ASSERT_TRUE(WIFEXITED(run.link.exit_status)) << "ended by signal " << WTERMSIG(run.link.exit_status);
        EXPECT_EQ(exit_code(run.link), 1) << run.link.err_text;
        EXPECT_EQ(count_of(run.link.err_text, "kvo-link: " + path + ":"), 1u) << run.link.err_text;
    }
}

}  // namespace
