// The benchmark's runs, each with the programs started afresh, and what each of them finds.
#pragma once

#include "bench_support.h"

#include <string>
#include <vector>

namespace kvo_bench {

struct options {
    std::string controller = kvo_test::controller_path();
    std::string simulator = kvo_test::simulator_path();
    std::string minimal = KVO_MINIMAL_PATH;
    std::string link = KVO_LINK_PATH;
    std::string socat;  // found on PATH when not given
    unsigned seed = 6;
    int keys = 300;  // per program and per floor
    int replies = 300;
    int link_bytes = 1000;  // each way, for the link and for socat
    int answers = 400;
    int blink_seconds = 10;  // of events collected per period
    int cpu_seconds = 10;
    int memory_starts = 9;
};

// ---- Latency of the controller's two hops, beside the controller relay ----

struct controller_results {
    stats key, key_floor, reply, reply_floor;
};

controller_results run_controller_hops(const options& opt);

// ---- The link's two hops and its CPU at rest, beside socat doing the same join ----

struct link_results {
    stats command, command_socat;  // command pipe -> device
    stats reply, reply_socat;      // device -> reply pipe
    double link_idle = 0, socat_idle = 0;  // % of a core, the board present and nothing flowing
};

link_results run_link_hops(const options& opt, const kvo_test::temp_dir& dir);

// ---- The same through ser2net: the link on tcp:// beside socat, and the link on rfc2217:// ----

struct network_results {
    std::string skipped;  // why there are no figures (ser2net missing, or it would not start); "" otherwise
    stats command_tcp, command_socat, command_rfc2217;  // command pipe -> device
    stats reply_tcp, reply_socat, reply_rfc2217;        // device -> reply pipe
    double tcp_idle = 0, socat_idle = 0, rfc2217_idle = 0, ser2net_idle = 0;  // % of a core
};

network_results run_network_hops(const options& opt, const kvo_test::temp_dir& dir);

// ---- The board's answer and its blinking, beside the board relay and a bare sleep loop ----

constexpr std::int64_t pass_ns = 10 * ms_ns;  // the simulator's pass, as designed

// An answer that took longer than this had a pass that ended more than half a millisecond late:
// the sleep itself, or the wake-up after it, was held up.
constexpr std::int64_t late_answer_ns = pass_ns + ms_ns / 2;

struct blink_result {
    int period_ms = 0;
    int intervals = 0;
    double mean_ms = 0;
    double drift_percent = 0;
    double longest_ms = 0;
};

struct board_results {
    stats answer, answer_floor;
    long late_answers = 0;
    std::vector<blink_result> blinks;
    double sleep_overrun_us = 0;  // the floor: a bare 10 ms sleep's mean overrun, beside the blinking
};

board_results run_board(const options& opt, const kvo_test::temp_dir& dir);

// A board program, or its relay, and the benchmark on the controller's ends of its FIFOs.
struct timed_board {
    child_process* child = nullptr;
    kvo_test::scoped_fd commands;  // write end: the benchmark plays the controller
    kvo_test::scoped_fd replies;   // read end
    std::vector<std::int64_t> answer_ns;
};

// The board's next reply byte, failing the benchmark with `what` when none comes by the deadline.
unsigned char next_reply(const child_set& ttys, timed_board& board, std::int64_t deadline_ns, const char* what);

// Switches the board to `key`'s period and takes the mean interval over `seconds` of LED events.
blink_result measure_blink(const child_set& ttys, timed_board& board, char key, int period_ms, int seconds);

// ---- The two programs together: CPU at rest and peak memory ----

struct cost_results {
    double controller_idle = 0, simulator_idle = 0;  // % of a core
    double controller_blinking = 0, simulator_blinking = 0;
    double sleep_loop_idle = 0;  // the floor, measured beside the idle programs
};

cost_results run_costs(const options& opt, const kvo_test::temp_dir& dir);

// Peak RSS differs from one start of the same program to the next by about a tenth (where the
// loader puts the C library decides how many of its pages fault-around maps), so each program is
// started several times, side by side, and the medians are compared.
struct memory_results {
    std::vector<long> controller_kb, simulator_kb, minimal_kb;
    bool controller_cxx_runtime = false, simulator_cxx_runtime = false, minimal_cxx_runtime = false;
};

memory_results run_memory(const options& opt, const kvo_test::temp_dir& dir);

// ---- The floor of the board's timer, shared by two runs ----

// A loop of nothing but the simulator's 10 ms sleep (with its timer slack), run in a child beside
// the simulator for the floor of the blink timer and of the simulator's idle CPU. It ends by
// itself after its passes.
struct sleep_floor {
    child_process child;
    int seconds = 0;
    double overrun_us = 0;
    double cpu_percent = 0;
};

sleep_floor start_sleep_floor(int seconds);
// Waits for the loop's end and takes its figures.
void finish_sleep_floor(sleep_floor& floor);

}  // namespace kvo_bench
