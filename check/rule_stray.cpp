// stray: no byte the whole run that is neither a reply nor an LED event, and no flood.
#include "check_rules.h"
#include "check_run.h"

run_end drive_stray(check_run* run, const check_rule&, rule_result* result)
{
    judge_stray(run->received, run->stray_count, run->first_stray, run->cut[0] == '\0', result);
    // A flood fails it too: bytes the board should not have sent, though each is an event.
    judge_flood(flow_of(*run), result);
    return run_end::done;
}
