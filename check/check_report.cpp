#include "check_report.h"

check_totals totals_of(const finished_run& run)
{
    check_totals totals;
    for (std::size_t i = 0; i < run.count; ++i) {
        switch (run.results[i].outcome) {
        case verdict::pass:
            ++totals.passed;
            break;
        case verdict::fail:
            ++totals.failed;
            break;
        case verdict::not_run:
            ++totals.not_run;
            break;
        }
        totals.protocol_seconds += run.results[i].protocol_seconds;
    }
    return totals;
}
