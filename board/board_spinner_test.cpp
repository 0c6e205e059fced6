// The spinner's turn, step by step from the start, against the characters written out here: what
// the simulator's terminal and the firmware's console both show, one step per LED event.

#include "board_spinner.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The steps must also hold where the compiler evaluates them.
static_assert(board_spinner_char(0) == '|');
static_assert(board_spinner_next(board_spinner_steps - 1) == 0);

struct spinner_step {
    unsigned step;
    char shown;
    unsigned next;
};

TEST(BoardSpinner, StepsComeInOrderAndComeRound)
{
    const spinner_step steps[] = {
        {0, '|', 1},
        {1, '/', 2},
        {2, '-', 3},
        {3, '\\', 0},
    };
    for (const spinner_step& s : steps) {
        EXPECT_EQ(board_spinner_char(s.step), s.shown) << "step " << s.step;
        EXPECT_EQ(board_spinner_next(s.step), s.next) << "step " << s.step;
    }
}

// Turned from the start as a board turns it: two turns and a step show every character in order
// and begin the next turn where the first began.
TEST(BoardSpinner, TwoTurnsFromTheStart)
{
    std::string shown;
    unsigned step = 0;
    for (int event = 0; event < 9; ++event) {
        shown += board_spinner_char(step);
        step = board_spinner_next(step);
    }
    EXPECT_EQ(shown, "|/-\\|/-\\|");
    EXPECT_EQ(step, 1u);
}

}  // namespace
