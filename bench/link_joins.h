// What the link's runs share: a joiner (kvo-link, or socat doing the same join) between a board the
// benchmark plays on a pseudo-terminal and the controller's ends of two FIFOs that the benchmark
// holds, a check that it passes a byte each way and nothing more, and the two hops timed in
// shuffled turns with the other joiners of the run.
#pragma once

#include "bench_runs.h"

#include <string>
#include <vector>

namespace kvo_bench {

struct timed_join {
    kvo_test::pty_board board;
    fifo_pair pipes;
    child_process child;
    kvo_test::scoped_fd commands;  // write end: the controller's
    kvo_test::scoped_fd replies;   // read end
    std::vector<std::int64_t> command_ns;
    std::vector<std::int64_t> reply_ns;
};

// Starts `program` and connects as a controller does: the reply pipe's read end first, then the
// command pipe's write end once the joiner reads it.
void start_join(timed_join& side, const std::string& program, const std::vector<std::string>& args);

// Before any timing: a byte each way, and nothing more on either side, so that a joiner that
// relays one way only, or leaves the line echoing, fails here rather than being timed.
void check_both_ways(const child_set& ttys, timed_join& side);

// Puts every thread of each process on one core, the last this benchmark may use: where a process
// is woken costs more here than anything a joiner does with a byte, and on one core none of them
// draws a better one than the others for the whole run.
void share_one_core(const child_set& processes);

// `bytes` command hops for each side, then as many reply hops, the sides in shuffled turns.
void time_both_ways(const child_set& ttys, const std::vector<timed_join*>& sides, int bytes);

// The path of `name` on PATH; throws when it is not there.
std::string on_path(const std::string& name);

}  // namespace kvo_bench
