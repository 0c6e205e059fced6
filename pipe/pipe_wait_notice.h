// One line on a terminal while a program waits for its partner: a blocking open of a FIFO's write
// end waits until the far side reads, and until then the screen stays blank and the terminal
// cooked, so keys only echo. A line said once a second has passed tells the user what the program
// waits for; a partner that comes at once, a script's pipe or a log file sees nothing of it.
#pragma once

/// How long a wait goes unsaid.
constexpr int wait_notice_ms = 1000;

/// Arms the line: unless disarm_wait_notice comes first, `line` (with its newline) is written to
/// standard error once `after_ms` have passed. Only when standard error is a terminal. It is
/// written by a thread of its own that waits on a condition with a monotonic deadline, so that the
/// open it speaks for goes on undisturbed (no signal interrupts it); `line` must stay as it is
/// until the notice is disarmed.
void arm_wait_notice(const char* line, int after_ms);

/// The line's thread told to end, and joined: after it returns the line has been written whole or
/// will never be. Safe to call when nothing was armed.
void disarm_wait_notice();
