// Two report options that name one file, refused on the command line: the verdict on what the
// looks saw, a row per way two identities meet, and the looks in a directory of the test's own,
// a row per way two paths reach one file.

#include "check_options.h"
#include "check_output_files.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// One pair of hand-made identities and the verdict owed for them, so that same_output is tested
// without touching the file system.
struct identity_case {
    const char* what;
    output_identity a;
    output_identity b;
    bool same;
};

output_identity existing(dev_t dev, ino_t ino, const char* path)
{
    return output_identity{true, true, dev, ino, nullptr, path};
}

// Here dev and ino belong to the directory the file would be made in, and name is the last
// component that same_output compares.
output_identity to_make(dev_t dev, ino_t ino, const char* name, const char* path)
{
    return output_identity{true, false, dev, ino, name, path};
}

// With looked false, same_output goes by the path text alone; device and inode stay 0 and play no
// part.
output_identity unseen(const char* path)
{
    return output_identity{false, false, 0, 0, nullptr, path};
}

TEST(CheckOutputFiles, SameOutput)
{
    const std::vector<identity_case> cases{
        {"one object by two paths", existing(1, 7, "a"), existing(1, 7, "b"), true},
        {"two objects", existing(1, 7, "a"), existing(1, 8, "a"), false},
        {"one inode on two devices", existing(1, 7, "a"), existing(2, 7, "b"), false},
        {"one name to make in one directory", to_make(1, 2, "r", "d/r"), to_make(1, 2, "r", "./d/r"), true},
        {"two names in one directory", to_make(1, 2, "r", "d/r"), to_make(1, 2, "s", "d/s"), false},
        {"one name in two directories", to_make(1, 2, "r", "d/r"), to_make(1, 3, "r", "e/r"), false},
        {"one there, one to make", existing(1, 2, "d"), to_make(1, 2, "r", "d/r"), false},
        {"neither seen, one text", unseen("m/r"), unseen("m/r"), true},
        {"neither seen, two texts", unseen("m/r"), unseen("m/s"), false},
        {"one seen", unseen("m/r"), to_make(1, 2, "r", "m/r"), false},
    };
    for (const identity_case& c : cases) {
        EXPECT_EQ(same_output(c.a, c.b), c.same) << c.what;
        // Swapped arguments must give the same verdict, which matters most for the mixed rows,
        // where only one side exists or only one was seen.
        EXPECT_EQ(same_output(c.b, c.a), c.same) << c.what << ", the other way";
    }
}

// Two paths below the test's directory, and whether the command line that names both must be
// refused.
struct paths_case {
    const char* what;
    std::string junit;  // within the test's directory
    std::string json;
    bool refused;
};

TEST(CheckOutputFiles, RefusedOnTheCommandLine)
{
    kvo_test::temp_dir dir{"kvo-check-outputs"};
    std::ofstream(dir.file("there.xml")) << "x";
    ASSERT_EQ(link(dir.file("there.xml").c_str(), dir.file("hard.xml").c_str()), 0);
    // The target is relative to the directory that holds the link, so it resolves whatever the
    // working directory of the test is.
    ASSERT_EQ(symlink("there.xml", dir.file("soft.xml").c_str()), 0);
    // This directory has to exist for "sub/../new": the part before the last slash is "sub/..",
    // and stat can only resolve it through a real "sub".
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0700), 0);
    ASSERT_EQ(symlink("sub", dir.file("to-sub").c_str()), 0);
    // Two spellings of a new file meet in the directory's inode: "sub//new" is split at its last
    // slash into "sub/" and "new", "sub/new" into "sub" and "new". Under "missing" the stat of the
    // directory fails as well, so only equal text is refused there.
    const std::vector<paths_case> cases{
        {"one new path", "new", "new", true},
        {"one new file by ./", "new", "./new", true},
        {"one new file by ..", "new", "sub/../new", true},
        {"one new file through a linked directory", "sub/new", "to-sub/new", true},
        {"one new file by //", "sub/new", "sub//new", true},
        {"one file there", "there.xml", "there.xml", true},
        {"a hard link", "there.xml", "hard.xml", true},
        {"a symbolic link", "soft.xml", "there.xml", true},
        {"two new files", "new.xml", "new.json", false},
        {"one there, one new", "there.xml", "there.json", false},
        {"in a missing directory, one text", "missing/r", "missing/r", true},
        {"in a missing directory, two texts", "missing/r", "missing/s", false},
    };
    for (const paths_case& c : cases) {
        // Both strings must live until the parse is done, since args holds pointers into them.
        const std::string junit = dir.file(c.junit);
        const std::string json = dir.file(c.json);
        std::vector<const char*> args{"kvo-check", "--junit", junit.c_str(), "--json", json.c_str()};
        check_options options;
        char problem[512] = "";
        const command_request request =
            parse_check_options(static_cast<int>(args.size()), args.data(), &options, problem, sizeof problem);
        EXPECT_EQ(request, c.refused ? command_request::usage_error : command_request::run) << c.what;
        if (c.refused) {
            // The message leads with --json because it stands later than junit in output_options,
            // and the later option of a clashing pair is named first.
            EXPECT_EQ(std::string(problem),
                      "--json " + json + " is the file of --junit too: each report needs a file of its own")
                << c.what;
        }
    }
}

}  // namespace
