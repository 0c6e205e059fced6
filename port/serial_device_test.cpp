// device_open against real paths to a pseudo-terminal: the symbolic links on the way, relative
// and absolute, of files and of directories, are followed as the kernel follows them, and one
// that another user made is named in the refusal. Links of another user are made with lchown,
// which needs root; elsewhere those cases are skipped.
#include "serial_device.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

using namespace kvo_test;

namespace {

// Only the number matters: lchown takes an id that no account need have, and link_of passes it as
// user and group alike.
constexpr uid_t nobody = 65534;

// `target` as seen from directory `from`, both absolute: "../../dev/pts/3".
std::string relative_to(const std::string& from, const std::string& target)
{
    std::string up;
    // One "../" for each slash: "/tmp/x" gives "../../", which reaches the root, and "/dev/pts/3"
    // then gives "../../dev/pts/3". `from` has to be free of symbolic links itself, since the
    // kernel climbs from the link's real directory.
    for (char c : from) {
        if (c == '/') {
            up += "../";
        }
    }
    return up + target.substr(1);
}

// symlink stores `target` as text without looking it up, so links can be made in any order, even
// to names not there yet. lchown changes the link and not what it points to; it is left out for
// the caller's own id, so those cases run without root.
std::string link_of(const std::string& path, const std::string& target, uid_t owner)
{
    EXPECT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
    if (owner != geteuid()) {
        EXPECT_EQ(lchown(path.c_str(), owner, owner), 0) << path;
    }
    return path;
}

// The path is built by a function because the directory and the terminal exist only once the test
// body runs.
struct path_case {
    const char* name;
    bool needs_root;
    // Makes the path to give, in `dir`, to the terminal `terminal`; `*link` is the refused link.
    std::function<std::string(const temp_dir& dir, const std::string& terminal, std::string* link)> make;
    device_open_result expected;
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name instead of the
// object's bytes.
void PrintTo(const path_case& c, std::ostream* out)
{
    *out << c.name;
}

const path_case path_cases[] = {
    {"TheTerminalItself", false, [](const temp_dir&, const std::string& terminal, std::string*) { return terminal; },
     device_open_result::opened},
    {"OwnRelativeLink", false,
     [](const temp_dir& dir, const std::string& terminal, std::string*) {
         return link_of(dir.file("board"), relative_to(dir.path, terminal), geteuid());
     },
     device_open_result::opened},
    {"OwnChainOfLinks", false,
     [](const temp_dir& dir, const std::string& terminal, std::string*) {
         // The path resolves a, then ./b, c and the terminal: three links, two of them relative to
         // `dir`.
         link_of(dir.file("c"), terminal, geteuid());
         link_of(dir.file("b"), "c", geteuid());
         return link_of(dir.file("a"), "./b", geteuid());
     },
     device_open_result::opened},
    {"OwnLinkToTheDirectory", false,
     [](const temp_dir& dir, const std::string& terminal, std::string*) {
         // The link is a middle component: for "/dev/pts/3" it replaces "/dev/pts", and the "/3"
         // after it must survive the replacement in judge_path.
         const std::string name = terminal.substr(terminal.rfind('/') + 1);
         link_of(dir.file("pts"), terminal.substr(0, terminal.rfind('/')), geteuid());
         return dir.file("pts") + "/" + name;
     },
     device_open_result::opened},
    {"OwnLinkUpAndBack", false,
     [](const temp_dir& dir, const std::string& terminal, std::string*) {
         // The path amounts to sub/../board, so ".." has to be looked up as a directory before the
         // last link is followed.
         mkdir(dir.file("sub").c_str(), 0700);
         link_of(dir.file("sub/up"), "..", geteuid());
         link_of(dir.file("board"), terminal, geteuid());
         return dir.file("sub/up/board");
     },
     device_open_result::opened},
    {"OtherUsersLinkAtTheEnd", true,
     [](const temp_dir& dir, const std::string& terminal, std::string* link) {
         // The first link is the user's own and passes; the refusal must name the second one,
         // reached through it.
         link_of(dir.file("planted"), terminal, nobody);
         *link = dir.file("planted");
         return link_of(dir.file("board"), "planted", geteuid());
     },
     device_open_result::refused},
    {"OtherUsersLinkToTheDirectory", true,
     [](const temp_dir& dir, const std::string& terminal, std::string* link) {
         const std::string name = terminal.substr(terminal.rfind('/') + 1);
         *link = link_of(dir.file("pts"), terminal.substr(0, terminal.rfind('/')), nobody);
         return dir.file("pts") + "/" + name;
     },
     device_open_result::refused},
    {"RootsLink", true,
     [](const temp_dir& dir, const std::string& terminal, std::string*) {
         return link_of(dir.file("by-id"), terminal, 0);
     },
     device_open_result::opened},
    {"ALoop", false,
     [](const temp_dir& dir, const std::string&, std::string*) {
         // open itself gives up with ELOOP, which device_open reports as `failed`, so judge_path
         // never sees the loop.
         link_of(dir.file("a"), "b", geteuid());
         return link_of(dir.file("b"), "a", geteuid());
     },
     device_open_result::failed},
};

class SerialDevicePath : public ::testing::TestWithParam<path_case> {};

TEST_P(SerialDevicePath, IsFollowedAsTheKernelFollowsIt)
{
    const path_case& c = GetParam();
    if (c.needs_root && geteuid() != 0) {
        GTEST_SKIP() << "giving a link to another user needs root";
    }
    temp_dir dir;
    pty_board board = plug_pty_board();
    std::string link;
    const std::string path = c.make(dir, board.slave_path, &link);
    int fd = -1;
    device_refusal refusal;
    // Stops here on a mismatch, as `fd` is a descriptor only after `opened`.
    ASSERT_EQ(device_open(path.c_str(), &fd, &refusal), c.expected) << path;
    if (c.expected == device_open_result::opened) {
        struct stat opened {};
        struct stat slave {};
        ASSERT_EQ(fstat(fd, &opened), 0);
        ASSERT_EQ(fstat(board.slave.fd, &slave), 0);
        // Compares device numbers, which identify the terminal whatever path led to it.
        EXPECT_EQ(opened.st_rdev, slave.st_rdev);
        device_close(fd);
    }
    if (c.expected == device_open_result::refused) {
        EXPECT_EQ(refusal.fault, device_fault::foreign_link);
        EXPECT_EQ(refusal.owner, nobody);
        // The text must match exactly, so the link's path has to fit the 255 characters
        // device_open keeps.
        EXPECT_EQ(std::string(refusal.link), link);
    }
}

// The names become part of the test names, so each must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SerialDevicePath, ::testing::ValuesIn(path_cases),
                         [](const ::testing::TestParamInfo<path_case>& info) { return info.param.name; });

}  // namespace
