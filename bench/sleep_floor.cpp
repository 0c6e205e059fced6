/*
 * Measures what a bare sleeping loop costs, in a child process that can run beside other
 * measurements. Starting returns at once with the child running; finishing waits for it and parses
 * the two numbers it printed, so each start needs its finish before the figures are read.
 */
#include "bench_runs.h"
#include "relays.h"

#include <cstdio>

namespace kvo_bench {

sleep_floor start_sleep_floor(int seconds)
{
    sleep_floor floor;
    floor.seconds = seconds;
    // A hundred sleeps of 10 ms make one second.
    floor.child = kvo_test::spawn_function_on_pty("sleep floor", [seconds] { sleep_loop(seconds * 100); });
    return floor;
}

void finish_sleep_floor(sleep_floor& floor)
{
    // Overruns lengthen the loop, so the limit is generous: 2 seconds of sleeping may take 14.
    if (!kvo_test::wait_exit(floor.child, kvo_test::milliseconds(2000 * floor.seconds + 10000)) ||
        kvo_test::exit_code(floor.child) != 0) {
        fail_with(floor.child, "did not end with its figures");
    }
    double overrun_ns = 0;
    double cpu_percent = 0;
    if (std::sscanf(floor.child.out_text.c_str(), "%lf %lf", &overrun_ns, &cpu_percent) != 2) {
        fail_with(floor.child, "wrote no figures");
    }
    floor.overrun_us = overrun_ns / 1000.0;
    floor.cpu_percent = cpu_percent;
}

}  // namespace kvo_bench
