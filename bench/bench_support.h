// What only the benchmark needs beside the tests' support library: the clock in nanoseconds,
// summaries of timed samples, the shuffled turns of a program and its floor, and failures that
// end the benchmark with a report of the child that failed.
#pragma once

#include "test_support.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace kvo_bench {

using kvo_test::child_process;
using kvo_test::child_set;

constexpr std::int64_t ms_ns = 1000000;

// The steady clock (CLOCK_MONOTONIC) in nanoseconds, and back to the support library's deadlines.
std::int64_t ns_of(kvo_test::time_point t);
std::int64_t now_ns();
kvo_test::time_point at_ns(std::int64_t ns);

// The longest any one timed hop may take before the benchmark gives up on the program.
constexpr std::int64_t hop_deadline_ns = 2000 * ms_ns;

// Keeps every child's terminal drained for `duration_ns`.
void idle_for(const child_set& ttys, std::int64_t duration_ns);

// The two FIFOs one program, or its floor, talks over, made in `dir`.
struct fifo_pair {
    std::string command;
    std::string reply;
};

fifo_pair make_fifos(const kvo_test::temp_dir& dir, const std::string& name);

// The CPU that `a` and `b` use over the same `seconds` while every child in `ttys` is drained, in
// percent of a core.
void cpu_percent(const child_set& ttys, const child_process& a, const child_process& b, int seconds, double* pa,
                 double* pb);

// ---- Statistics ----

struct stats {
    std::size_t count = 0;
    double p50_us = 0;
    double p99_us = 0;
    double mean_us = 0;
};

// Percentiles by nearest rank, and the mean, of samples in nanoseconds.
stats summarize(std::vector<std::int64_t> samples_ns);

long median(std::vector<long> values);  // -1 when there are none

std::string range_text(const std::vector<long>& values);  // "lowest-highest"

// ---- Randomness, from one seed per run ----

extern std::mt19937 rng;

std::int64_t random_gap_ns(int low_ms, int high_ms);

// Each program and its floor take turns in a shuffled order, so that a change of load during the
// run falls on both alike: `each` zeros and `each` ones (and `each` of every other number below
// `sides`, where more than two take turns).
std::vector<int> shuffled_turns(int each, int sides = 2);

// ---- Failures ----

// Ends the benchmark (status 2) with `what`, and what `child` wrote to its stderr and terminal.
// Thrown, so that every child still running is killed and every temp dir removed on the way out.
[[noreturn]] void fail_with(child_process& child, const std::string& what);

// ---- Single bytes on the FIFOs, failing the benchmark with `child` ----

void send_byte(child_process& child, int fd, char byte);

// The next byte on `fd`, after a wait said it is readable.
unsigned char take_byte(child_process& child, int fd);

// The write end of the FIFO at `path`, once `child`, its reader, has opened it (the end left blocking).
int open_fifo_to(child_process& child, const std::string& path, std::int64_t deadline_ns);

}  // namespace kvo_bench
