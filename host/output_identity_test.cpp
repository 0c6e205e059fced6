// Two paths that reach one file: the verdict on what the looks saw, a row per way two identities
// meet, and the looks in a directory of the test's own, a row per way two paths reach one file.

#include "output_identity.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct identity_case {
    const char* what;
    file_identity a;
    file_identity b;
    bool same;
};

// A thing that is there has no `name`: the verdict must come from device and inode without reading
// the null.
file_identity existing(dev_t dev, ino_t ino, const char* path)
{
    return file_identity{true, true, dev, ino, nullptr, path};
}

// Here `dev` and `ino` stand for the directory the file would be made in.
file_identity to_make(dev_t dev, ino_t ino, const char* name, const char* path)
{
    return file_identity{true, false, dev, ino, name, path};
}

// With `looked` false the zeros carry no meaning, and only the path text may decide.
file_identity unseen(const char* path)
{
    return file_identity{false, false, 0, 0, nullptr, path};
}

TEST(OutputIdentity, SameFile)
{
    // The numbers are made up and no file is touched. In the row "one there, one to make" both
    // sides hold 1 and 2, directory d itself and a new file inside it, so only `exists` tells them
    // apart.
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
        EXPECT_EQ(same_file(c.a, c.b), c.same) << c.what;
        // The verdict may not depend on which path comes first.
        EXPECT_EQ(same_file(c.b, c.a), c.same) << c.what << ", the other way";
    }
}

struct paths_case {
    const char* what;
    std::string a;  // within the test's directory
    std::string b;
    bool same;
};

TEST(OutputIdentity, PathsThatReachOneFile)
{
    kvo_test::temp_dir dir{"kvo-output-identity"};
    std::ofstream(dir.file("there")) << "x";
    ASSERT_EQ(link(dir.file("there").c_str(), dir.file("hard").c_str()), 0);
    // A relative target is resolved from the link's own directory, so "there" is the file made
    // above.
    ASSERT_EQ(symlink("there", dir.file("soft").c_str()), 0);
    // stat follows this link and fails, so it is identified as a name still to be made in the
    // test's directory.
    ASSERT_EQ(symlink("nowhere", dir.file("dangling").c_str()), 0);
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0700), 0);
    ASSERT_EQ(symlink("sub", dir.file("to-sub").c_str()), 0);
    // For a new file only the part before the last slash is looked at: "sub/../new" gives
    // "sub/..", which stat resolves to the test's directory, and the name "new", the same pair as
    // plain "new". Under "missing" both looks fail, which leaves the text to decide.
    const std::vector<paths_case> cases{
        {"one new path", "new", "new", true},
        {"one new file by ./", "new", "./new", true},
        {"one new file by ..", "new", "sub/../new", true},
        {"one new file through a linked directory", "sub/new", "to-sub/new", true},
        {"one new file by //", "sub/new", "sub//new", true},
        {"one file there", "there", "there", true},
        {"a hard link", "there", "hard", true},
        {"a symbolic link", "soft", "there", true},
        {"a link to nothing, by its name", "dangling", "./dangling", true},
        {"two new files", "new.trace", "new.vcd", false},
        {"one there, one new", "there", "there.vcd", false},
        {"in a missing directory, one text", "missing/r", "missing/r", true},
        {"in a missing directory, two texts", "missing/r", "missing/s", false},
    };
    for (const paths_case& c : cases) {
        // Named strings, because the identities point into them until same_file has returned.
        const std::string a = dir.file(c.a);
        const std::string b = dir.file(c.b);
        EXPECT_EQ(same_file(identify_file(a.c_str()), identify_file(b.c_str())), c.same) << c.what;
    }
    // A name without a directory is in the working one.
    const std::string& here = dir.path;
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(here.c_str()), 0);
    // The bare name is looked up through ".", the whole path through its directory: one inode, one
    // name. The result is kept and checked after the return to the old directory, which the rest
    // of the process relies on.
    const bool same = same_file(identify_file("fresh"), identify_file((here + "/fresh").c_str()));
    ASSERT_EQ(chdir(saved), 0);
    EXPECT_TRUE(same) << "a bare name and its whole path";
}

}  // namespace
