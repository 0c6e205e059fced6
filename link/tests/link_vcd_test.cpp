// The waveform of a real run: written as the bytes pass, complete after the orderly end, and
// readable by a plain parser that knows nothing of the link's code.
#include "link_test_board.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

using namespace kvo_link_test;

namespace {

// The values each signal takes, by name, in the order of the dump; and whether times only rise.
// A byte declared as one-bit wires "name [7]" to "name [0]" is gathered into "b" and its eight
// bits, highest first, taken once its bit 0 is written (the last of the eight).
struct vcd_dump {
    bool timescale_us = false;
    bool definitions_end = false;
    bool dumpvars = false;
    bool times_rise = true;
    long long last_time = -1;
    std::map<std::string, std::vector<std::string>> values;
};

vcd_dump parse_vcd(const std::string& text)
{
    vcd_dump dump;
    dump.timescale_us = text.find("$timescale 1 us $end\n") != std::string::npos;
    std::map<std::string, std::string> names;  // id -> name
    std::map<std::string, int> bit_of;         // id -> bit number, for the bits of a byte
    std::map<std::string, std::string> bytes;  // name -> its bits so far, highest first
    std::istringstream in(text);
    std::vector<std::string> tokens;
    for (std::string token; in >> token;) {
        tokens.push_back(token);
    }
    std::size_t i = 0;
    for (; i < tokens.size() && !dump.definitions_end; ++i) {
        if (tokens[i] == "$var" && i + 4 < tokens.size()) {
            names[tokens[i + 3]] = tokens[i + 4];
            if (i + 5 < tokens.size() && tokens[i + 5].size() == 3 && tokens[i + 5][0] == '[') {
                bit_of[tokens[i + 3]] = tokens[i + 5][1] - '0';
                bytes[tokens[i + 4]] = "????????";
            }
            i += 4;
        } else if (tokens[i] == "$enddefinitions") {
            dump.definitions_end = true;
            ++i;  // its $end
        }
    }
    for (; i < tokens.size(); ++i) {
        const std::string& token = tokens[i];
        if (token == "$dumpvars") {
            dump.dumpvars = true;
        } else if (token == "$end") {
        } else if (token[0] == '#') {
            const long long time = std::stoll(token.substr(1));
            dump.times_rise = dump.times_rise && time > dump.last_time;
            dump.last_time = time;
        } else if (token[0] == 'b' && i + 1 < tokens.size()) {
            dump.values[names[tokens[i + 1]]].push_back(token);
            ++i;
        } else if (const auto bit = bit_of.find(token.substr(1)); bit != bit_of.end()) {
            std::string& byte = bytes[names[bit->first]];
            byte[static_cast<std::size_t>(7 - bit->second)] = token[0];
            if (bit->second == 0) {
                dump.values[names[bit->first]].push_back("b" + byte);
            }
        } else {
            dump.values[names[token.substr(1)]].push_back(token.substr(0, 1));
        }
    }
    return dump;
}

TEST(LinkVcd, FollowsTheLedCommandsRepliesAndTheBoard)
{
    link_run run;
    const std::string vcd = run.dir.file("wave.vcd");
    ASSERT_NO_FATAL_FAILURE(run.start({"--vcd", vcd}));
    ASSERT_EQ(run.to_board("3"), "3");
    ASSERT_EQ(run.from_board("a"), "a");
    ASSERT_EQ(run.from_board("oxxo"), "oxxo");
    ASSERT_EQ(run.from_board("h"), "h");
    EXPECT_TRUE(wait_for_file_count(vcd, "0R7\n1R6\n1R5\n0R4\n1R3\n0R2\n0R1\n0R0\n", 1, 5s))
        << "not written while running";
    ASSERT_TRUE(run.stop()) << run.link.err_text;

    const std::string text = file_text(vcd);
    const vcd_dump dump = parse_vcd(text);
    EXPECT_TRUE(dump.timescale_us) << text;
    EXPECT_TRUE(dump.definitions_end) << text;
    EXPECT_TRUE(dump.dumpvars) << text;
    EXPECT_TRUE(dump.times_rise) << text;
    EXPECT_EQ(text.substr(text.rfind('\n', text.size() - 2) + 1, 1), "#") << "not ended by a time:\n" << text;
    using values = std::vector<std::string>;
    EXPECT_EQ(dump.values.at("led"), (values{"x", "0", "1", "1", "0"})) << text;
    EXPECT_EQ(dump.values.at("command"), (values{"bxxxxxxxx", "b00110011"})) << text;
    EXPECT_EQ(dump.values.at("reply"), (values{"bxxxxxxxx", "b01100001", "b01101000"})) << text;
    EXPECT_EQ(dump.values.at("board_present"), (values{"1"})) << text;
    EXPECT_EQ(dump.values.count(""), 0u) << "a change of an undeclared signal:\n" << text;
}

TEST(LinkVcd, ShowsTheBoardGoneAndBack)
{
    link_run run;
    const std::string vcd = run.dir.file("wave.vcd");
    ASSERT_NO_FATAL_FAILURE(run.start({"--vcd", vcd}));
    unplug(run.board, run.device);
    ASSERT_TRUE(wait_for_file_count(vcd, "0P\n", 1, 10s)) << file_text(vcd);
    run.board = plug_pty_board();
    point_link(run.device, run.board.slave_path);
    ASSERT_TRUE(wait_for_text(run.link, stream::err, "board back", 10s)) << run.link.err_text;
    ASSERT_TRUE(run.stop());
    const vcd_dump dump = parse_vcd(file_text(vcd));
    EXPECT_TRUE(dump.times_rise);
    EXPECT_EQ(dump.values.at("board_present"), (std::vector<std::string>{"1", "0", "1"})) << file_text(vcd);
}

}  // namespace
