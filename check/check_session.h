// The check's run against one board: the first contact, then each rule of the table
// (check_rules.h) in turn, its bytes written and its replies and events recorded with their
// times, judged by the rule's verdict (check_verdicts.h). Every wait has a bound. A wait that runs
// out fails its rule; the board is then asked once more ('h'), and a board that answers nothing
// is silent: the rules after it are not run, as after a stop signal or the board's end.
#pragma once

#include "check_board.h"
#include "check_options.h"
#include "check_result.h"
#include "check_rules.h"
#include "check_trace.h"

#include <cstddef>

enum class check_end {
    ran,        ///< every rule has its result (some may not have run)
    no_answer,  ///< the board answered nothing within board_wait_ms of the first command
    ended,      ///< the board's side ended before it answered (end of file, a write that failed)
};

/// The rules the options ask for, each with its name, its kind of samples and "not run" before
/// anything runs.
std::size_t plan_rules(const check_options& options, rule_result* results);

/// Runs the check on `line`: `results` as plan_rules filled them, `count` of them; every byte, sample,
/// rule's span and fault into `trace` as they come.
check_end run_check(board_line* line, const check_options& options, rule_result* results, std::size_t count,
                    check_trace* trace);
