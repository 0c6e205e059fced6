// The board's console queue on the host: what the loop queues, taken out as the transmitter would
// take it, against the simulator's own texts written out here.

#include "console_drain.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FirmwareConsole, MessagesAreTheSimulatorsTexts)
{
    const std::pair<board_message, std::string> cases[] = {
        {board_message::bye, "bye\n"},       {board_message::stop_e, "stop-e\n"}, {board_message::hello, "hello\n"},
        {board_message::stop_s, "stop-s\n"}, {board_message::none, ""},
    };
    for (const auto& [message, text] : cases) {
        console out = console_initial;
        console_put_message(&out, message);
        EXPECT_EQ(drain(&out), text);
        EXPECT_FALSE(console_pending(&out));
    }
}

TEST(FirmwareConsole, SpinnerTurnsOneStepPerEventAndComesRound)
{
    console out = console_initial;
    for (int i = 0; i < 5; ++i) {
        console_turn_spinner(&out);
    }
    EXPECT_EQ(drain(&out), "\r|\r/\r-\r\\\r|");
}

// A console that nobody drains keeps what it has and takes no part of a text that does not fit;
// once drained it takes text again, across the counts' wrap.
TEST(FirmwareConsole, FullQueueRefusesWholeTextsAndKeepsItsOwn)
{
    console out = console_initial;
    out.written = out.sent = 0xfffffff0u;
    std::string queued;
    while (console_put_text(&out, "stop-e\n")) {
        queued += "stop-e\n";
    }
    EXPECT_EQ(queued.size(), console_queue_size / 7 * 7);
    EXPECT_TRUE(console_put_text(&out, std::string(console_queue_size - queued.size(), '.').c_str()));
    EXPECT_FALSE(console_put_text(&out, "h"));
    queued += std::string(console_queue_size - queued.size(), '.');
    EXPECT_EQ(drain(&out), queued);
    EXPECT_TRUE(console_put_text(&out, "hello\n"));
    EXPECT_EQ(drain(&out), "hello\n");
}

}  // namespace
