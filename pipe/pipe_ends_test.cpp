// open_write_end on every kind of path a command line can name: a mistyped path must never lead to
// bytes written over a file, and real pipes and serial devices must still open.
#include "pipe_ends.h"

#include "pipe_io.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kvo_test;

namespace {

const std::string file_content{"precious\x00\xff data\n", 16};

std::string content_of(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What a case leaves in the temp dir: the path to open, what must hold afterwards.
struct prepared {
    std::string path;
    scoped_fd reader;                       // a FIFO's read end, so the write open does not wait
    std::function<void()> check_untouched;  // for a path that must be refused
};

struct write_end_case {
    const char* name;
    bool accepted;
    std::function<prepared(const temp_dir&)> prepare;
};

prepared regular_file(const std::string& path, const std::string& open_path)
{
    std::ofstream(path, std::ios::binary) << file_content;
    return {open_path, scoped_fd(), [path] { EXPECT_EQ(content_of(path), file_content) << "the file was changed"; }};
}

const write_end_case cases[] = {
    {"Fifo", true,
     [](const temp_dir& dir) {
         const std::string path = dir.fifo("fifo");
         return prepared{path, scoped_fd(open_fifo_read(path)), nullptr};
     }},
    {"CharacterDevice", true,
     [](const temp_dir&) {
         return prepared{"/dev/null", scoped_fd(), nullptr};
     }},
    {"RegularFile", false, [](const temp_dir& dir) { return regular_file(dir.file("file"), dir.file("file")); }},
    {"SymlinkToRegularFile", false,
     [](const temp_dir& dir) {
         const std::string target = dir.file("file");
         const std::string link = dir.file("link");
         EXPECT_EQ(symlink(target.c_str(), link.c_str()), 0);
         return regular_file(target, link);
     }},
    {"Directory", false,
     [](const temp_dir& dir) {
         const std::string path = dir.file("dir");
         EXPECT_EQ(mkdir(path.c_str(), 0700), 0);
         return prepared{path, scoped_fd(), [path] {
                             struct stat info {};
                             EXPECT_EQ(stat(path.c_str(), &info), 0);
                             EXPECT_TRUE(S_ISDIR(info.st_mode));
                         }};
     }},
    {"Missing", false,
     [](const temp_dir& dir) {
         const std::string path = dir.file("missing");
         return prepared{path, scoped_fd(),
                         [path] { EXPECT_NE(access(path.c_str(), F_OK), 0) << "the open created the path"; }};
     }},
};

// Keeps the case's name, not its bytes, in the test list.
void PrintTo(const write_end_case& c, std::ostream* out)
{
    *out << c.name;
}

struct OpenWriteEnd : ::testing::TestWithParam<write_end_case> {};

TEST_P(OpenWriteEnd, AcceptsPipesAndDevicesOnly)
{
    const write_end_case& c = GetParam();
    temp_dir dir;
    prepared target = c.prepare(dir);
    const int descriptors_before = open_descriptor_count();
    scoped_fd fd(open_write_end(target.path.c_str()));
    if (!c.accepted) {
        EXPECT_EQ(fd.fd, -1);
        EXPECT_EQ(open_descriptor_count(), descriptors_before) << "a refused descriptor was left open";
        target.check_untouched();
        return;
    }
    ASSERT_GE(fd.fd, 0);
    EXPECT_EQ(fcntl(fd.fd, F_GETFL) & O_ACCMODE, O_WRONLY);
    EXPECT_EQ(io_putc(fd.fd, 'h'), 1);
    if (target.reader.fd >= 0) {
        EXPECT_EQ(read_bytes(target.reader.fd, 1, 5s), "h");
    }
}

INSTANTIATE_TEST_SUITE_P(PipeWriteEnd, OpenWriteEnd, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<write_end_case>& info) { return info.param.name; });

// A mistyped /dev/sdX would have commands written over a disk: refused like a file. Only the open is
// tried; nothing is written even if it were accepted.
TEST(PipeWriteEndDevices, RefusesBlockDevice)
{
    std::string device;
    for (const char* candidate : {"/dev/loop0", "/dev/loop1", "/dev/sda", "/dev/vda", "/dev/nvme0n1"}) {
        struct stat info {};
        const scoped_fd probe(open(candidate, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (probe.fd >= 0 && fstat(probe.fd, &info) == 0 && S_ISBLK(info.st_mode)) {
            device = candidate;
            break;
        }
    }
    if (device.empty()) {
        GTEST_SKIP() << "no block device that this user can open";
    }
    scoped_fd fd(open_write_end(device.c_str()));
    EXPECT_EQ(fd.fd, -1) << device << " was accepted as a write end";
}

// The read end: a FIFO opens at once with nobody writing; a directory opens for reading too, but no
// read of it ever succeeds, so it is refused like a missing path.
TEST(PipeReadEnd, AcceptsFifoRefusesDirectoryAndMissingPath)
{
    temp_dir dir;
    const std::string fifo = dir.fifo("fifo");
    const std::string directory = dir.file("dir");
    ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
    const int descriptors_before = open_descriptor_count();

    scoped_fd from_fifo(open_read_end(fifo.c_str()));
    EXPECT_GE(from_fifo.fd, 0);
    from_fifo.close();

    EXPECT_EQ(open_read_end(directory.c_str()), -1);
    EXPECT_EQ(open_read_end(dir.file("missing").c_str()), -1);
    EXPECT_NE(access(dir.file("missing").c_str(), F_OK), 0) << "the open created the path";
    EXPECT_EQ(open_descriptor_count(), descriptors_before) << "a refused descriptor was left open";
}

}  // namespace
