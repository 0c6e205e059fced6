// The report: the machine it ran on, how busy that was, and the table of every run's figures
// with the targets they meet or miss.
#pragma once

#include "bench_runs.h"

#include <string>

namespace kvo_bench {

// The machine's own counters, to tell how busy it was while the benchmark ran.
struct machine_times {
    double busy = 0, idle = 0, steal = 0;
};

machine_times machine_now();
std::string load_average();
std::string cpu_model();
std::string utc_now();

// Prints the table and the targets; returns how many targets were missed.
int report(const options& opt, const std::string& load_before, const machine_times& before,
           const controller_results& c, const link_results& l, const network_results& n, const board_results& b,
           const cost_results& k, const memory_results& m);

}  // namespace kvo_bench
