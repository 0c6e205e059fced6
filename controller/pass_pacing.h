// Keeps a polling loop from spinning when its wait returns at once.
#pragma once

#include <ctime>

// A monotonic time stamp, taken before a wait.
timespec pass_start();

// Sleeps for whatever is left of `min_ms` since `start`. A wait that ended early without data
// (end of file on a pipe whose writer has gone) then still takes as long as a time-out would.
void pace_pass(const timespec& start, int min_ms);
