/*
 * Records a run's bytes, faults and samples in a fixed-size trace that the caller owns. Byte and
 * fault times come in as monotonic microseconds and are stored relative to start_us, which
 * therefore has to be set before the first of them. Once its array is full, a byte or fault is
 * counted as dropped, while samples are simply cut to the room there is.
 */
#include "check_trace.h"

#include <algorithm>

namespace {

// The maximum keeps the end from moving back when a fault is recorded later than it happened.
void note_end(check_trace* trace, long long at_us)
{
    trace->end_us = std::max(trace->end_us, at_us - trace->start_us);
}

}  // namespace

void trace_add_byte(check_trace* trace, long long at_us, trace_way way, unsigned char byte)
{
    note_end(trace, at_us);
    if (trace->byte_count == trace->bytes.size()) {
        ++trace->bytes_dropped;
        return;
    }
    trace->bytes[trace->byte_count++] = trace_byte{at_us - trace->start_us, way, byte};
}

void trace_add_fault(check_trace* trace, long long at_us, trace_fault_kind kind, unsigned char byte)
{
    note_end(trace, at_us);
    ++trace->fault_counts[static_cast<std::size_t>(kind)];
    const long long since_start_us = at_us - trace->start_us;
    if (trace->watched_from_us >= 0 && since_start_us >= trace->watched_from_us &&
        (trace->first_watched_us < 0 || since_start_us < trace->first_watched_us)) {
        trace->first_watched_us = since_start_us;
    }
    // In time order: a fault judged later than it came (the long run's first answers) takes its
    // place among those kept, and the latest kept makes room for it when they are full.
    const trace_fault fault{since_start_us, kind, byte};
    std::size_t at = trace->fault_count;
    // Only strictly later faults are passed over, so faults with equal times stay in the order
    // they were added.
    while (at > 0 && trace->faults[at - 1].at_us > fault.at_us) {
        --at;
    }
    if (trace->fault_count == trace->faults.size()) {
        ++trace->faults_dropped;
        if (at == trace->fault_count) {
            return;
        }
        // Gives up the latest fault kept, which the shift below overwrites. With 64 kept and a
        // place of 10, entries 10 to 62 move to 11 to 63, and the count returns to 64.
        --trace->fault_count;
    }
    std::copy_backward(trace->faults.begin() + static_cast<std::ptrdiff_t>(at),
                       trace->faults.begin() + static_cast<std::ptrdiff_t>(trace->fault_count),
                       trace->faults.begin() + static_cast<std::ptrdiff_t>(trace->fault_count + 1));
    trace->faults[at] = fault;
    ++trace->fault_count;
}

void trace_set_samples(check_trace* trace, std::size_t index, const long long* samples_us, std::size_t count)
{
    if (index >= trace->samples.size()) {
        return;
    }
    trace_samples& samples = trace->samples[index];
    samples.count = std::min(count, samples.us.size());
    std::copy(samples_us, samples_us + samples.count, samples.us.begin());
}
