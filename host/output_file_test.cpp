// The rules that decide whether a program may write a file for the user (the link's trace or
// waveform, the check's reports) into what a path names, on tables of stat results, and the text
// that says why not; and the open in two halves on files in a private directory, which must leave
// an existing file as it was until it is claimed.
#include "output_file.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace kvo_test;

namespace {

struct file_case {
    const char* name;
    mode_t mode;
    uid_t owner;
    output_fault as_file;       // judge_output_file
    output_fault as_component;  // judge_output_component, for the same thing on the way
};

void PrintTo(const file_case& c, std::ostream* out)
{
    *out << c.name;
}

const file_case file_cases[] = {
    {"OwnPrivateFile", S_IFREG | 0600, own_user, output_fault::none, output_fault::none},
    // What an earlier run left under umask 022: taken, and made private after.
    {"OwnFileOthersMayRead", S_IFREG | 0644, own_user, output_fault::none, output_fault::none},
    {"OwnReadOnlyFile", S_IFREG | 0400, own_user, output_fault::none, output_fault::none},
    {"OtherUsersFileForAll", S_IFREG | 0666, other_user, output_fault::foreign_owner, output_fault::none},
    {"OtherUsersPrivateFile", S_IFREG | 0600, other_user, output_fault::foreign_owner, output_fault::none},
    {"RootsFile", S_IFREG | 0644, root_user, output_fault::foreign_owner, output_fault::none},
    {"OwnFifo", S_IFIFO | 0600, own_user, output_fault::not_regular, output_fault::none},
    {"OtherUsersFifo", S_IFIFO | 0666, other_user, output_fault::not_regular, output_fault::none},
    {"CharacterDevice", S_IFCHR | 0666, root_user, output_fault::not_regular, output_fault::none},
    {"BlockDevice", S_IFBLK | 0660, root_user, output_fault::not_regular, output_fault::none},
    {"Socket", S_IFSOCK | 0600, own_user, output_fault::not_regular, output_fault::none},
    // A directory on the way may be anybody's, /tmp or a shared one.
    {"OwnDirectory", S_IFDIR | 0700, own_user, output_fault::not_regular, output_fault::none},
    {"SharedStickyDirectory", S_IFDIR | 01777, root_user, output_fault::not_regular, output_fault::none},
    {"OtherUsersDirectory", S_IFDIR | 0755, other_user, output_fault::not_regular, output_fault::none},
    // A symbolic link: the user's own or root's (/var/run) is followed on the way; another user's
    // may point anywhere the user can write. As the file itself none is followed (O_NOFOLLOW).
    {"OwnLink", S_IFLNK | 0777, own_user, output_fault::not_regular, output_fault::none},
    {"RootsLink", S_IFLNK | 0777, root_user, output_fault::not_regular, output_fault::none},
    {"OtherUsersLink", S_IFLNK | 0777, other_user, output_fault::not_regular, output_fault::foreign_link},
};

struct JudgeOutputFile : ::testing::TestWithParam<file_case> {};

TEST_P(JudgeOutputFile, AsTheFileAndOnTheWayToIt)
{
    const file_case& c = GetParam();
    const struct stat info = stat_of(c.mode, c.owner);
    EXPECT_EQ(judge_output_file(info, own_user), c.as_file);
    EXPECT_EQ(judge_output_component(info, own_user), c.as_component);
}

INSTANTIATE_TEST_SUITE_P(OutputFile, JudgeOutputFile, ::testing::ValuesIn(file_cases),
                         [](const ::testing::TestParamInfo<file_case>& info) { return info.param.name; });

TEST(OutputFile, RootIsHeldToTheSameRules)
{
    EXPECT_EQ(judge_output_file(stat_of(S_IFREG | 0600, root_user), root_user), output_fault::none);
    EXPECT_EQ(judge_output_file(stat_of(S_IFREG | 0666, other_user), root_user), output_fault::foreign_owner);
    EXPECT_EQ(judge_output_file(stat_of(S_IFIFO | 0600, root_user), root_user), output_fault::not_regular);
    EXPECT_EQ(judge_output_component(stat_of(S_IFLNK | 0777, other_user), root_user), output_fault::foreign_link);
}

TEST(OutputFile, ThePathMustStillNameTheFileOpened)
{
    const struct stat opened = stat_of(S_IFREG | 0600, own_user, 7, 42);
    EXPECT_EQ(judge_output_named(stat_of(S_IFREG | 0600, own_user, 7, 42), opened), output_fault::none);
    EXPECT_EQ(judge_output_named(stat_of(S_IFREG | 0600, own_user, 7, 43), opened), output_fault::replaced);
    EXPECT_EQ(judge_output_named(stat_of(S_IFREG | 0600, own_user, 8, 42), opened), output_fault::replaced);
}

output_refusal refusal_of(output_fault fault, int error = 0, mode_t type = 0, int link_length = 0)
{
    output_refusal refusal;
    refusal.fault = fault;
    refusal.error = error;
    refusal.type = type;
    refusal.link_length = link_length;
    return refusal;
}

TEST(OutputFile, TheReasonSaysWhatStandsThere)
{
    const char* const path = "/tmp/shared/planted/trace";
    const struct {
        output_refusal refusal;
        const char* text;
    } table[] = {
        {refusal_of(output_fault::not_regular, 0, S_IFIFO), "it is a FIFO, not a regular file"},
        {refusal_of(output_fault::not_regular, 0, S_IFCHR), "it is a character device, not a regular file"},
        {refusal_of(output_fault::not_regular, 0, S_IFBLK), "it is a block device, not a regular file"},
        {refusal_of(output_fault::not_regular, 0, S_IFDIR), "it is a directory, not a regular file"},
        {refusal_of(output_fault::not_regular, 0, S_IFSOCK), "it is a socket, not a regular file"},
        {refusal_of(output_fault::foreign_owner), "it is owned by another user"},
        {refusal_of(output_fault::foreign_link, 0, 0, 19),
         "/tmp/shared/planted is a symbolic link made by another user"},
        {refusal_of(output_fault::replaced), "it was replaced while it was being opened"},
        {refusal_of(output_fault::cannot_open, ELOOP), "Too many levels of symbolic links"},
        {refusal_of(output_fault::cannot_open, EACCES), "Permission denied"},
    };
    for (const auto& row : table) {
        char text[256];
        const int length = format_output_refusal(text, sizeof text, path, row.refusal);
        EXPECT_EQ(std::string(text), row.text);
        EXPECT_EQ(length, static_cast<int>(std::string(row.text).size()));
    }
    char small[8];
    format_output_refusal(small, sizeof small, path, refusal_of(output_fault::foreign_owner));
    EXPECT_EQ(std::string(small), "it is o") << "not cut to its buffer";
}

std::string contents_of(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(OutputFile, ReachedFilesChangeOnlyWhenClaimed)
{
    char dir[] = "/tmp/kvo-output-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string old_file = std::string(dir) + "/old";
    const std::string new_file = std::string(dir) + "/new";
    std::ofstream(old_file) << "the user's";
    ASSERT_EQ(chmod(old_file.c_str(), 0644), 0);

    output_refusal refusal;
    output_place old_place;
    output_place new_place;
    const int old_fd = output_file_reach(old_file.c_str(), &refusal, &old_place);
    ASSERT_GE(old_fd, 0) << refusal.error;
    EXPECT_FALSE(old_place.created) << "it was there before";
    EXPECT_EQ(contents_of(old_file), "the user's") << "not emptied before the claim";
    const int new_fd = output_file_reach(new_file.c_str(), &refusal, &new_place);
    ASSERT_GE(new_fd, 0) << refusal.error;
    EXPECT_TRUE(new_place.created);
    EXPECT_STREQ(new_place.name, "new");

    ASSERT_TRUE(output_file_claim(old_fd));
    EXPECT_EQ(contents_of(old_file), "");
    struct stat info {};
    ASSERT_EQ(fstat(old_fd, &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    close(old_fd);
    output_place_close(&old_place);
    // A file given up is taken away from the directory it was made in.
    EXPECT_TRUE(output_file_remove(new_fd, new_place));
    EXPECT_NE(access(new_file.c_str(), F_OK), 0);
    close(new_fd);
    output_place_close(&new_place);

    // A directory is refused by its looks and nothing is made.
    output_place place;
    EXPECT_LT(output_file_reach(dir, &refusal, &place), 0);
    EXPECT_EQ(refusal.fault, output_fault::not_regular);
    EXPECT_FALSE(place.created);
    EXPECT_EQ(place.directory, -1) << "the directory of a refused file was left open";
    // A missing directory: the open fails, with its errno.
    const std::string nowhere = std::string(dir) + "/missing/file";
    EXPECT_LT(output_file_reach(nowhere.c_str(), &refusal, &place), 0);
    EXPECT_EQ(refusal.fault, output_fault::cannot_open);
    EXPECT_EQ(refusal.error, ENOENT);
    EXPECT_FALSE(place.created);

    unlink(old_file.c_str());
    unlink(new_file.c_str());
    rmdir(dir);
}

// The system's Python, which another user can run (a user's own, under /root, she cannot).
const char* const python_path = "/usr/bin/python3";

// The names in `path`, "." and ".." aside.
int entry_count(const std::string& path)
{
    int count = 0;
    DIR* const dir = opendir(path.c_str());
    if (dir == nullptr) {
        return -1;
    }
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        count += name != "." && name != ".." ? 1 : 0;
    }
    closedir(dir);
    return count;
}

// Another user swaps a directory of hers and a link of hers to a directory that only root may
// write, in a loop, while root makes a file through the directory's name again and again: whatever
// is under the name at the moment of the open, nothing is made in root's directory.
TEST(OutputFile, ADirectorySwappedForALinkOfAnotherUserNeverGetsAFile)
{
    const std::string refusal_reason = kvo_test::other_user_refusal();
    if (!refusal_reason.empty()) {
        GTEST_SKIP() << refusal_reason;
    }
    // Enough for the open before this one was made (a path judged, then opened again) to leave a
    // file in root's directory on most runs of the test.
    constexpr int runs = 3000;
    if (access(python_path, X_OK) != 0) {
        GTEST_SKIP() << python_path << " is missing: her swap is an exchange of two names (renameat2)";
    }
    const kvo_test::temp_dir dir;
    const std::string shared = kvo_test::shared_directory(dir);
    const std::string root_only = dir.file("root-only");
    ASSERT_EQ(mkdir(root_only.c_str(), 0700), 0);
    // RENAME_EXCHANGE: the name is never missing, it is her directory or her link at every moment.
    kvo_test::child_process swapper = kvo_test::spawn_as_other_user(
        {python_path, "-c",
         "import ctypes, os, sys\n"
         "os.chdir(sys.argv[1])\n"
         "os.mkdir('d')\n"
         "os.symlink(sys.argv[2], 'l')\n"
         "open('ready', 'w').close()\n"
         "libc = ctypes.CDLL(None, use_errno=True)\n"
         "while True:\n"
         "    libc.renameat2(-100, b'd', -100, b'l', 2)\n",
         shared, root_only});
    const auto started = std::chrono::steady_clock::now();
    while (access((shared + "/ready").c_str(), F_OK) != 0 && std::chrono::steady_clock::now() - started < 10s) {
        usleep(1000);
    }
    ASSERT_EQ(access((shared + "/ready").c_str(), F_OK), 0) << "the swapper did not start";
    const std::string path = shared + "/d/report.xml";
    int made = 0;
    for (int run = 0; run < runs; ++run) {
        output_refusal refusal;
        const int fd = output_file_open(path.c_str(), &refusal);
        if (fd >= 0) {
            ++made;
            close(fd);
        }
    }
    EXPECT_TRUE(kvo_test::child_running(swapper)) << "the swapper ended early";
    EXPECT_EQ(entry_count(root_only), 0) << "a file was made in root's directory";
    // Not a figure to meet: how often her directory was under the name at the open.
    std::printf("%d of %d opens made the file in her directory, 0 in root's\n", made, runs);
}

}  // namespace
