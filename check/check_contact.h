// The run's dealings with the board outside its rules: the first contact, the question whether a
// board whose wait ran out still answers, and the board left as it started.
#pragma once

#include "check_run.h"

/// 'h' every quarter of a second until a reply comes, within board_wait_ms; then whatever the
/// board still says to them waited out. `byte` once it answered; `timeout` when it did not.
read_outcome first_contact(check_run* run);

/// After a wait that ran out: an 'h', answered within reply_wait_us. What comes late of the rule
/// before is passed over, and what follows the answer waited out.
bool still_answers(check_run* run);

/// Not a rule: the board left not blinking, its next event an 'o', as after its start, so that the
/// next check (and the alternation rule in it) finds it as the first one did. Nothing of it is
/// judged; a board that does not go along is left as it is.
void leave_as_started(check_run* run);
