// Two report options that name one file, refused on the command line: the looks in a directory of
// the test's own, a row per way two paths reach one file (the verdict on what the looks see is
// host's, with its own table).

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
    // A second name for the same inode; there.xml has to exist by now, as link makes no file of
    // its own.
    ASSERT_EQ(link(dir.file("there.xml").c_str(), dir.file("hard.xml").c_str()), 0);
    // The target is relative to the link's own directory, so it reaches there.xml wherever the
    // test's directory lies.
    ASSERT_EQ(symlink("there.xml", dir.file("soft.xml").c_str()), 0);
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0700), 0);
    ASSERT_EQ(symlink("sub", dir.file("to-sub").c_str()), 0);
    // No row makes its files, as parsing looks at the paths without opening them, so "new" stays
    // absent from row to row and has no inode to compare. The directory "missing" is absent too:
    // there equal texts count as one file and different texts as two.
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
        // args holds pointers into these two strings, so they are named here and outlive the
        // parse.
        const std::string junit = dir.file(c.junit);
        const std::string json = dir.file(c.json);
        std::vector<const char*> args{"kvo-check", "--junit", junit.c_str(), "--json", json.c_str()};
        check_options options;
        char problem[512] = "";
        const command_request request =
            parse_check_options(static_cast<int>(args.size()), args.data(), &options, problem, sizeof problem);
        EXPECT_EQ(request, c.refused ? command_request::usage_error : command_request::run) << c.what;
        if (c.refused) {
            // The message names --json first, as the later row of the table, with the path as it
            // was given: for the hard link it shows hard.xml, not there.xml.
            EXPECT_EQ(std::string(problem),
                      "--json " + json + " is the file of --junit too: each report needs a file of its own")
                << c.what;
        }
    }
}

// The page is a report file as the other two are: none of them may be its file.
TEST(CheckOutputFiles, ThePageHasAFileOfItsOwn)
{
    kvo_test::temp_dir dir{"kvo-check-outputs"};
    const std::string page = dir.file("report");
    const std::string other = dir.file("other");
    // The last row gives --html before --json, yet its message is the same as in the row above:
    // the table's order decides which option is named first, not the command line's.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{"--junit", page, "--html", page}, "--html " + page + " is the file of --junit too"},
        {{"--json", page, "--html", page}, "--html " + page + " is the file of --json too"},
        {{"--html", page, "--junit", other, "--json", page}, "--html " + page + " is the file of --json too"},
    };
    for (const auto& [given, problem] : cases) {
        std::vector<const char*> args{"kvo-check"};
        for (const std::string& arg : given) {
            // The pointer stays good because the string belongs to the table of cases, which
            // outlives args.
            args.push_back(arg.c_str());
        }
        check_options options;
        char said[512] = "";
        EXPECT_EQ(parse_check_options(static_cast<int>(args.size()), args.data(), &options, said, sizeof said),
                  command_request::usage_error)
            << problem;
        EXPECT_EQ(std::string(said), problem + ": each report needs a file of its own");
    }
    // The other side of the rule: two reports with paths of their own pass, so the refusals above
    // come from the shared path and not from --html itself.
    std::vector<const char*> apart{"kvo-check", "--html", page.c_str(), "--json", other.c_str()};
    check_options options;
    char said[512] = "";
    EXPECT_EQ(parse_check_options(static_cast<int>(apart.size()), apart.data(), &options, said, sizeof said),
              command_request::run)
        << said;
}

// The report before may become the run's JSON file, the next run's baseline, and no other report:
// an XML or HTML file there would leave none.
TEST(CheckOutputFiles, OnlyTheJsonFileMayTakeThePlaceOfTheReportBefore)
{
    kvo_test::temp_dir dir{"kvo-check-outputs"};
    const std::string before = dir.file("last.json");
    // The temporary stream closes at the end of the statement, so the file is there before the
    // first parse.
    std::ofstream(before) << "{}";
    const struct {
        const char* option;
        bool refused;
    } table[] = {{"--json", false}, {"--junit", true}, {"--html", true}};
    // One path goes to both --compare and the report's option; only the option differs between
    // rows, so it alone decides the verdict.
    for (const auto& row : table) {
        SCOPED_TRACE(row.option);
        std::vector<const char*> args{"kvo-check", "--compare", before.c_str(), row.option, before.c_str()};
        check_options options;
        char problem[512] = "";
        const command_request request =
            parse_check_options(static_cast<int>(args.size()), args.data(), &options, problem, sizeof problem);
        EXPECT_EQ(request, row.refused ? command_request::usage_error : command_request::run) << problem;
        if (row.refused) {
            EXPECT_EQ(std::string(problem), std::string(row.option) + " " + before +
                                                " is the file of --compare: only --json may take the place of the "
                                                "report before");
        }
    }
}

}  // namespace
