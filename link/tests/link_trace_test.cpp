// The trace of a real run: written as the bytes pass (a reader following the file sees each line
// at once), in its fixed columns, complete after the orderly end.
#include "link_test_board.h"

#include <gtest/gtest.h>

#include <sstream>

#include <sys/stat.h>

using namespace kvo_link_test;

namespace {

// A trace line taken apart at its fixed columns: time in 11, " us  ", event in 10, "  ", detail.
struct trace_line {
    long long time_us = -1;
    std::string event;
    std::string detail;
};

std::vector<trace_line> trace_lines(const std::string& text)
{
    std::vector<trace_line> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        trace_line parsed;
        if (line.size() > 29 && line.compare(11, 5, " us  ") == 0 && line.compare(26, 2, "  ") == 0) {
            parsed.time_us = std::stoll(line.substr(0, 11));
            parsed.event = line.substr(16, 10);
            parsed.detail = line.substr(28);
        }
        lines.push_back(parsed);
    }
    return lines;
}

TEST(LinkTrace, ShowsACommandAndItsReplyInOrderAsTheyPass)
{
    link_run run;
    const std::string trace = run.dir.file("trace");
    ASSERT_NO_FATAL_FAILURE(run.start({"--trace", trace}));
    ASSERT_EQ(run.to_board("h"), "h");
    ASSERT_EQ(run.from_board("h"), "h");
    EXPECT_TRUE(wait_for_file_count(trace, "from board  'h' 0x68\n", 1, 5s)) << "not written while running";
    ASSERT_TRUE(run.stop(SIGINT)) << run.link.err_text;

    struct stat info {};
    ASSERT_EQ(stat(trace.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string text = file_text(trace);
    const std::vector<trace_line> lines = trace_lines(text);
    ASSERT_EQ(lines.size(), 3u) << text;
    for (const trace_line& line : lines) {
        EXPECT_GE(line.time_us, 0) << "not in the fixed columns:\n" << text;
    }
    EXPECT_EQ(lines[0].event, "board on  ");
    EXPECT_EQ(lines[0].detail, run.board.slave_path);
    EXPECT_EQ(lines[1].event, "to board  ");
    EXPECT_EQ(lines[1].detail, "'h' 0x68");
    EXPECT_EQ(lines[2].event, "from board");
    EXPECT_EQ(lines[2].detail, "'h' 0x68");
    EXPECT_LT(lines[0].time_us, lines[1].time_us);
    EXPECT_LT(lines[1].time_us, lines[2].time_us);
}

TEST(LinkTrace, GoesToStandardErrorForADash)
{
    link_run run;
    ASSERT_NO_FATAL_FAILURE(run.start({"--trace", "-"}));
    ASSERT_EQ(run.to_board("\n"), "\n");
    EXPECT_TRUE(wait_for_text(run.link, stream::err, " us  to board    '.' 0x0a\n", 5s)) << run.link.err_text;
    EXPECT_TRUE(run.stop());
}

}  // namespace
