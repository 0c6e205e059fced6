/*
 * Sums a finished run's results into verdict counts and protocol seconds, and tells whether its
 * faults are listed, how many it saw and how one reads in words; nothing is kept between calls.
 */
#include "check_report.h"

#include "check_text_escape.h"

#include <cstdio>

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

bool lists_faults(const finished_run& run)
{
    // The null test comes first, since planned_us is read through the trace.
    return run.summary.trace != nullptr && run.summary.trace->long_run.planned_us > 0;
}

std::size_t faults_seen(const check_trace& trace)
{
    return trace.fault_count + trace.faults_dropped;
}

void format_fault(char* out, std::size_t size, const trace_fault& fault)
{
    // Microseconds become seconds: 70043000 gives "70.043 s".
    snprintf(out, size, "%.3f s: %s %s", static_cast<double>(fault.at_us) / 1e6, words_of(fault.kind).words,
             quote_byte(fault.byte).text);
}
