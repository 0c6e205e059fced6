// The benchmark: starts the real programs on FIFOs in a private directory, the controller on a
// pseudo-terminal, times each hop beside a minimal relay doing the same hop in the same run, and
// prints one table and which targets are met. Figures from different runs or machines are not
// comparable; the ratios within one run are.
#include "bench_support.h"
#include "command_keys.h"
#include "relays.h"
#include "status_line.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <sys/utsname.h>
#include <unistd.h>

using namespace kvo_bench;

namespace {

struct options {
    std::string controller = KVO_CONTROLLER_PATH;
    std::string simulator = KVO_SIMULATOR_PATH;
    std::string minimal = KVO_MINIMAL_PATH;
    unsigned seed = 6;
    int keys = 300;         // per program and per floor
    int replies = 300;
    int answers = 400;
    int blink_seconds = 10;  // of events collected per period
    int cpu_seconds = 10;
    int memory_starts = 9;
};

struct stats {
    std::size_t count = 0;
    double p50_us = 0;
    double p99_us = 0;
    double mean_us = 0;
};

stats summarize(std::vector<std::int64_t> samples_ns)
{
    stats s;
    s.count = samples_ns.size();
    if (samples_ns.empty()) {
        return s;
    }
    std::sort(samples_ns.begin(), samples_ns.end());
    // Nearest rank.
    const auto rank = [&](double p) {
        const auto index = static_cast<std::size_t>(std::ceil(p * static_cast<double>(s.count))) - 1;
        return static_cast<double>(samples_ns[std::min(index, s.count - 1)]) / 1000.0;
    };
    s.p50_us = rank(0.50);
    s.p99_us = rank(0.99);
    double sum = 0;
    for (const std::int64_t v : samples_ns) {
        sum += static_cast<double>(v);
    }
    s.mean_us = sum / static_cast<double>(s.count) / 1000.0;
    return s;
}

constexpr std::int64_t hop_deadline_ns = 2000 * ms_ns;

std::mt19937 rng;

std::int64_t random_gap_ns(int low_ms, int high_ms)
{
    std::uniform_int_distribution<std::int64_t> gap(low_ms * ms_ns, high_ms * ms_ns);
    return gap(rng);
}

// Each program and its floor take turns in a shuffled order, so that a change of load during the
// run falls on both alike.
std::vector<int> shuffled_turns(int each)
{
    std::vector<int> turns(static_cast<std::size_t>(2 * each));
    for (std::size_t i = 0; i < turns.size(); ++i) {
        turns[i] = static_cast<int>(i % 2);
    }
    std::shuffle(turns.begin(), turns.end(), rng);
    return turns;
}

// The two FIFOs one program, or its floor, talks over.
struct fifo_pair {
    std::string command;
    std::string reply;
};

fifo_pair make_fifos(const temp_dir& dir, const std::string& name)
{
    return {dir.fifo(name + ".cmd"), dir.fifo(name + ".reply")};
}

[[noreturn]] void fail_with(const pty_child& child, const std::string& what)
{
    std::fprintf(stderr, "kvo_bench: %s: %s\n--- its stderr:\n%s\n--- its terminal:\n%s\n", child.name.c_str(),
                 what.c_str(), read_file(child.err_path).c_str(), child.text.c_str());
    std::exit(2);
}

// A status line that shows `byte` as received has come whole: all of its width has arrived after
// the carriage return it starts with.
bool shows_received(const std::string& text, char byte)
{
    const std::size_t at = text.find(std::string("received: '") + byte + "'");
    if (at == std::string::npos) {
        return false;
    }
    const std::size_t start = text.rfind('\r', at);
    return start != std::string::npos && text.size() >= start + 1 + status_line_width;
}

// ---- The controller's two hops, beside the relay doing them ----

struct controller_side {
    pty_child* child;
    int command_read;  // the benchmark reads the command pipe, as the board would
    int reply_write;   // and writes the reply pipe
    char next_reply;
    std::vector<std::int64_t> key_ns;
    std::vector<std::int64_t> reply_ns;
};

void time_key(terminals& ttys, controller_side& side)
{
    const char key = command_keys[std::uniform_int_distribution<std::size_t>(0, command_keys.size() - 1)(rng)];
    const std::int64_t start = now_ns();
    write_byte(side.child->master, key);
    if (!wait_readable(ttys, side.command_read, start + hop_deadline_ns)) {
        fail_with(*side.child, "a key did not reach the command pipe");
    }
    const std::int64_t end = now_ns();
    if (read_byte(side.command_read) != static_cast<unsigned char>(key)) {
        fail_with(*side.child, "the command pipe got another byte than the key");
    }
    side.key_ns.push_back(end - start);
}

void time_reply(terminals& ttys, controller_side& side)
{
    // 'f' and 'h' in turn: each changes the byte shown, and neither changes anything else.
    const char byte = side.next_reply;
    side.next_reply = byte == 'f' ? 'h' : 'f';
    side.child->text.clear();
    const std::int64_t start = now_ns();
    write_byte(side.reply_write, byte);
    while (!shows_received(side.child->text, byte)) {
        if (now_ns() - start > hop_deadline_ns) {
            fail_with(*side.child, "a reply byte did not reach the status line");
        }
        pump(ttys, -1, start + hop_deadline_ns);
    }
    side.reply_ns.push_back(side.child->last_read_ns - start);
}

struct controller_results {
    stats key, key_floor, reply, reply_floor;
};

controller_results run_controller_hops(const options& opt, const temp_dir& dir)
{
    const fifo_pair pipes = make_fifos(dir, "controller");
    const fifo_pair relay_pipes = make_fifos(dir, "controller-relay");
    const int command_read = open_fifo_read(pipes.command);
    const int relay_command_read = open_fifo_read(relay_pipes.command);

    pty_child controller =
        exec_on_pty("controller", dir.file("controller.err"), opt.controller, {pipes.reply, pipes.command});
    pty_child relay = spawn_on_pty("controller relay", dir.file("controller-relay.err"),
                                   [&] { controller_relay(relay_pipes.reply, relay_pipes.command); });
    terminals ttys{&controller, &relay};
    const std::int64_t deadline = now_ns() + 10000 * ms_ns;
    controller_side sides[2] = {
        {&controller, command_read, open_fifo_write(ttys, pipes.reply, deadline), 'f', {}, {}},
        {&relay, relay_command_read, open_fifo_write(ttys, relay_pipes.reply, deadline), 'f', {}, {}},
    };
    if (!wait_text(ttys, controller, "ticker =", deadline)) {
        fail_with(controller, "no status line");
    }
    idle_for(ttys, 200 * ms_ns);

    for (const int turn : shuffled_turns(opt.keys)) {
        idle_for(ttys, random_gap_ns(2, 30));
        time_key(ttys, sides[turn]);
    }
    for (const int turn : shuffled_turns(opt.replies)) {
        idle_for(ttys, random_gap_ns(2, 30));
        time_reply(ttys, sides[turn]);
    }

    stop_child(controller);
    stop_child(relay);
    for (const controller_side& side : sides) {
        close(side.command_read);
        close(side.reply_write);
    }
    return {summarize(sides[0].key_ns), summarize(sides[1].key_ns), summarize(sides[0].reply_ns),
            summarize(sides[1].reply_ns)};
}

// ---- The board's answer and its blinking ----

constexpr std::int64_t pass_ns = 10 * ms_ns;  // the simulator's pass, as designed
constexpr int answer_block = 10;

struct board_side {
    pty_child* child;
    int command_write;  // the benchmark plays the controller
    int reply_read;
    std::vector<std::int64_t> answer_ns;
};

unsigned char next_reply(terminals& ttys, board_side& side, std::int64_t deadline_ns, const char* what)
{
    if (!wait_readable(ttys, side.reply_read, deadline_ns)) {
        fail_with(*side.child, what);
    }
    return read_byte(side.reply_read);
}

void time_answer(terminals& ttys, board_side& side, bool keep)
{
    const std::int64_t start = now_ns();
    write_byte(side.command_write, 'h');
    const unsigned char byte = next_reply(ttys, side, start + hop_deadline_ns, "no answer to 'h'");
    const std::int64_t end = now_ns();
    if (byte != 'h') {
        fail_with(*side.child, "another answer than 'h'");
    }
    if (keep) {
        side.answer_ns.push_back(end - start);
    }
}

struct blink_result {
    int period_ms = 0;
    int intervals = 0;
    double mean_ms = 0;
    double drift_percent = 0;
    double longest_ms = 0;
};

// Switches to `key`'s period and takes the mean interval over `seconds` of LED events. The first
// events after the switch are left out: the running count decides when they come.
blink_result measure_blink(terminals& ttys, board_side& side, char key, int period_ms, int seconds)
{
    write_byte(side.command_write, key);
    const std::int64_t slack = 3 * period_ms * ms_ns + hop_deadline_ns;
    if (next_reply(ttys, side, now_ns() + hop_deadline_ns, "no answer to a blink command") != 'a') {
        fail_with(*side.child, "a blink command not answered 'a'");
    }
    for (int skip = 0; skip < 2; ++skip) {
        next_reply(ttys, side, now_ns() + slack, "no LED event");
    }
    const int events = std::max(3, seconds * 1000 / period_ms + 1);
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::int64_t longest = 0;
    for (int i = 0; i < events; ++i) {
        const unsigned char byte = next_reply(ttys, side, now_ns() + slack, "no LED event");
        const std::int64_t at = now_ns();
        if (i > 0) {
            longest = std::max(longest, at - last);
        }
        last = at;
        if (byte != 'o' && byte != 'x') {
            fail_with(*side.child, "a byte other than an LED event while blinking");
        }
        if (i == 0) {
            first = last;
        }
    }
    blink_result r;
    r.period_ms = period_ms;
    r.intervals = events - 1;
    r.mean_ms = static_cast<double>(last - first) / (events - 1) / static_cast<double>(ms_ns);
    r.drift_percent = (r.mean_ms - period_ms) / period_ms * 100.0;
    r.longest_ms = static_cast<double>(longest) / static_cast<double>(ms_ns);
    return r;
}

// An answer that took longer than this had a pass that ended more than half a millisecond late:
// the sleep itself, or the wake-up after it, was held up.
constexpr std::int64_t late_answer_ns = pass_ns + ms_ns / 2;

// A loop of nothing but the simulator's 10 ms sleep (with its timer slack), run in a child beside
// the simulator for the floor of the blink timer and of the simulator's idle CPU.
struct sleep_floor {
    pid_t pid = -1;
    int result = -1;
    double overrun_us = 0;
    double cpu_percent = 0;
};

sleep_floor start_sleep_floor(int seconds)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        die("pipe");
    }
    std::fflush(nullptr);
    sleep_floor floor;
    floor.pid = fork();
    if (floor.pid < 0) {
        die("fork");
    }
    if (floor.pid == 0) {
        sleep_loop(seconds * 100, fds[1]);
    }
    close(fds[1]);
    floor.result = fds[0];
    return floor;
}

// Waits for the loop's end (it ends by itself after its passes) and takes its figures.
void finish_sleep_floor(sleep_floor& floor)
{
    double result[2] = {0, 0};
    if (read(floor.result, result, sizeof result) != sizeof result) {
        die("the sleep floor");
    }
    close(floor.result);
    waitpid(floor.pid, nullptr, 0);
    floor.overrun_us = result[0] / 1000.0;
    floor.cpu_percent = result[1];
}

struct board_results {
    stats answer, answer_floor;
    long late_answers = 0;
    std::vector<blink_result> blinks;
    double sleep_overrun_us = 0;  // the floor: a bare 10 ms sleep's mean overrun, beside the blinking
};

board_results run_board(const options& opt, const temp_dir& dir)
{
    const fifo_pair pipes = make_fifos(dir, "simulator");
    const fifo_pair relay_pipes = make_fifos(dir, "board-relay");
    const int reply_read = open_fifo_read(pipes.reply);
    const int relay_reply_read = open_fifo_read(relay_pipes.reply);

    pty_child simulator =
        exec_on_pty("simulator", dir.file("simulator.err"), opt.simulator, {pipes.command, pipes.reply});
    pty_child relay = spawn_on_pty("board relay", dir.file("board-relay.err"),
                                   [&] { board_relay(relay_pipes.command, relay_pipes.reply); });
    terminals ttys{&simulator, &relay};
    const std::int64_t deadline = now_ns() + 10000 * ms_ns;
    board_side sides[2] = {
        {&simulator, open_fifo_write(ttys, pipes.command, deadline), reply_read, {}},
        {&relay, open_fifo_write(ttys, relay_pipes.command, deadline), relay_reply_read, {}},
    };
    idle_for(ttys, 200 * ms_ns);

    board_results results;
    sleep_floor floor = start_sleep_floor(opt.blink_seconds * 2);
    results.blinks.push_back(measure_blink(ttys, sides[0], '1', 50, opt.blink_seconds));
    results.blinks.push_back(measure_blink(ttys, sides[0], '3', 200, opt.blink_seconds));
    finish_sleep_floor(floor);
    results.sleep_overrun_us = floor.overrun_us;
    results.blinks.push_back(measure_blink(ttys, sides[0], '5', 1000, opt.blink_seconds));
    write_byte(sides[0].command_write, 'e');
    while (next_reply(ttys, sides[0], now_ns() + hop_deadline_ns + 1000 * ms_ns, "no answer to 'e'") != 'a') {
        // LED events sent before the 'e' was read.
    }
    // The pass as it really runs: five of them make one 50 ms period.
    const double pass = results.blinks[0].mean_ms / 5 * static_cast<double>(ms_ns);

    // The answer waits for the simulator's next pass, so it depends on where in the pass the
    // command lands. A reply leaves right after the pass's poll, so the gap after it sets that
    // point: the gaps are spread evenly over one pass, in random order, and the mean of a few
    // hundred then stands for a uniform moment far better than as many random gaps would. The
    // program and its floor take turns in blocks, each opened by an untimed command that sets the
    // reference anew.
    std::vector<std::int64_t> gaps(static_cast<std::size_t>(opt.answers));
    for (std::size_t i = 0; i < gaps.size(); ++i) {
        const double within = (static_cast<double>(i) + std::uniform_real_distribution<double>(0, 1)(rng)) /
                              static_cast<double>(gaps.size());
        gaps[i] = static_cast<std::int64_t>(within * pass);
    }
    std::shuffle(gaps.begin(), gaps.end(), rng);
    std::size_t next_gap[2] = {0, 0};
    for (const int turn : shuffled_turns(opt.answers / answer_block)) {
        time_answer(ttys, sides[turn], false);
        for (int i = 0; i < answer_block; ++i) {
            idle_for(ttys, gaps[next_gap[turn]++]);
            time_answer(ttys, sides[turn], true);
        }
    }

    results.answer = summarize(sides[0].answer_ns);
    results.answer_floor = summarize(sides[1].answer_ns);
    results.late_answers = std::count_if(sides[0].answer_ns.begin(), sides[0].answer_ns.end(),
                                         [](std::int64_t ns) { return ns > late_answer_ns; });

    stop_child(simulator);
    stop_child(relay);
    for (const board_side& side : sides) {
        close(side.command_write);
        close(side.reply_read);
    }
    return results;
}

// ---- The two programs together: CPU at rest and peak memory ----

struct cost_results {
    double controller_idle = 0, simulator_idle = 0;  // % of a core
    double controller_blinking = 0, simulator_blinking = 0;
    double sleep_loop_idle = 0;  // the floor, measured beside the idle programs
};

void cpu_percent(terminals& ttys, const pty_child& a, const pty_child& b, int seconds, double* pa, double* pb)
{
    const std::int64_t a0 = cpu_ns(a.pid);
    const std::int64_t b0 = cpu_ns(b.pid);
    const std::int64_t t0 = now_ns();
    idle_for(ttys, seconds * 1000 * ms_ns);
    const auto wall = static_cast<double>(now_ns() - t0);
    *pa = static_cast<double>(cpu_ns(a.pid) - a0) / wall * 100.0;
    *pb = static_cast<double>(cpu_ns(b.pid) - b0) / wall * 100.0;
}

constexpr const char* cxx_runtime = "libstdc++";

cost_results run_costs(const options& opt, const temp_dir& dir)
{
    cost_results r;
    const fifo_pair pipes = make_fifos(dir, "system");
    pty_child simulator =
        exec_on_pty("simulator", dir.file("system-simulator.err"), opt.simulator, {pipes.command, pipes.reply});
    pty_child controller =
        exec_on_pty("controller", dir.file("system-controller.err"), opt.controller, {pipes.reply, pipes.command});
    terminals ttys{&simulator, &controller};
    if (!wait_text(ttys, controller, "ticker =", now_ns() + 10000 * ms_ns)) {
        fail_with(controller, "no status line");
    }
    idle_for(ttys, 1000 * ms_ns);
    sleep_floor floor = start_sleep_floor(opt.cpu_seconds);
    cpu_percent(ttys, controller, simulator, opt.cpu_seconds, &r.controller_idle, &r.simulator_idle);
    finish_sleep_floor(floor);
    r.sleep_loop_idle = floor.cpu_percent;

    write_byte(controller.master, '3');
    controller.text.clear();
    if (!wait_text(ttys, controller, "received: 'x'", now_ns() + 5000 * ms_ns)) {
        fail_with(controller, "no LED event on the status line");
    }
    idle_for(ttys, 500 * ms_ns);
    cpu_percent(ttys, controller, simulator, opt.cpu_seconds, &r.controller_blinking, &r.simulator_blinking);

    stop_child(controller);
    stop_child(simulator);
    return r;
}

// Peak RSS differs from one start of the same program to the next by about a tenth (where the
// loader puts the C library decides how many of its pages fault-around maps), so each program is
// started several times, side by side, and the medians are compared.
struct memory_results {
    std::vector<long> controller_kb, simulator_kb, minimal_kb;
    bool controller_cxx_runtime = false, simulator_cxx_runtime = false, minimal_cxx_runtime = false;
};

long median(std::vector<long> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

memory_results run_memory(const options& opt, const temp_dir& dir)
{
    memory_results r;
    std::vector<pty_child> children;
    children.reserve(static_cast<std::size_t>(3 * opt.memory_starts));
    terminals ttys;
    for (int i = 0; i < opt.memory_starts; ++i) {
        const std::string id = std::to_string(i);
        const fifo_pair pipes = make_fifos(dir, "memory" + id);
        children.push_back(exec_on_pty("simulator", dir.file("memory-simulator" + id + ".err"), opt.simulator,
                                       {pipes.command, pipes.reply}));
        children.push_back(exec_on_pty("controller", dir.file("memory-controller" + id + ".err"), opt.controller,
                                       {pipes.reply, pipes.command}));
        // On a terminal as well, so that its stdio is set up as the programs' is.
        children.push_back(exec_on_pty("minimal program", dir.file("minimal" + id + ".err"), opt.minimal, {}));
    }
    for (pty_child& child : children) {
        ttys.push_back(&child);
    }
    const std::int64_t deadline = now_ns() + 10000 * ms_ns;
    for (std::size_t i = 0; i < children.size(); i += 3) {
        if (!wait_text(ttys, children[i + 1], "ticker =", deadline)) {
            fail_with(children[i + 1], "no status line");
        }
        if (!wait_text(ttys, children[i + 2], "minimal: ready", deadline)) {
            fail_with(children[i + 2], "did not start");
        }
        write_byte(children[i + 1].master, '1');
    }
    // Past the first five-second window, so that every path of the programs has run.
    idle_for(ttys, 6000 * ms_ns);
    for (std::size_t i = 0; i < children.size(); i += 3) {
        r.simulator_kb.push_back(peak_rss_kb(children[i].pid));
        r.controller_kb.push_back(peak_rss_kb(children[i + 1].pid));
        r.minimal_kb.push_back(peak_rss_kb(children[i + 2].pid));
        r.simulator_cxx_runtime |= maps_contain(children[i].pid, cxx_runtime);
        r.controller_cxx_runtime |= maps_contain(children[i + 1].pid, cxx_runtime);
        r.minimal_cxx_runtime |= maps_contain(children[i + 2].pid, cxx_runtime);
    }
    for (pty_child& child : children) {
        stop_child(child);
    }
    return r;
}

// ---- The report ----

std::string cpu_model()
{
    std::ifstream info("/proc/cpuinfo");
    std::string line;
    while (std::getline(info, line)) {
        if (line.rfind("model name", 0) == 0) {
            return line.substr(line.find(':') + 2);
        }
    }
    return "unknown";
}

std::string load_average()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// The machine's own counters, to tell how busy it was while the benchmark ran.
struct machine_times {
    double busy = 0, idle = 0, steal = 0;
};

machine_times machine_now()
{
    std::ifstream in("/proc/stat");
    std::string cpu;
    double user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
    in >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal;
    return {user + nice + system + irq + softirq, idle + iowait, steal};
}

std::string utc_now()
{
    const std::time_t t = std::time(nullptr);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", std::gmtime(&t));
    return text;
}

void latency_row(const char* name, const stats& s, const stats& floor)
{
    std::printf("%-38s %9.1f %9.1f %9.1f   %9.1f %9.1f   %5.2f\n", name, s.p50_us, s.p99_us, s.mean_us, floor.p50_us,
                floor.p99_us, s.p50_us / floor.p50_us);
}

std::string range_text(const std::vector<long>& values)
{
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return std::to_string(*low) + "-" + std::to_string(*high);
}

int target_line(bool met, const std::string& text)
{
    std::printf("  [%s] %s\n", met ? " met  " : "MISSED", text.c_str());
    return met ? 0 : 1;
}

std::string format(const char* pattern, double a, double b = 0, double c = 0)
{
    char text[160];
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

int report(const options& opt, const std::string& load_before, const machine_times& before, const controller_results& c, const board_results& b,
           const cost_results& k, const memory_results& m)
{
    utsname system{};
    uname(&system);
    cpu_set_t usable;
    CPU_ZERO(&usable);
    sched_getaffinity(0, sizeof usable, &usable);
    std::printf("\nkvo benchmark, %s: %ld cores (%d usable here), %s, %s %s\n", utc_now().c_str(),
                sysconf(_SC_NPROCESSORS_ONLN), CPU_COUNT(&usable), cpu_model().c_str(), system.sysname,
                system.release);
    const machine_times after = machine_now();
    const double busy = after.busy - before.busy;
    const double all = busy + (after.idle - before.idle) + (after.steal - before.steal);
    std::printf("load average before %s, after %s; all cores %.0f %% busy during the run, %.1f %% stolen; seed %u\n\n",
                load_before.c_str(), load_average().c_str(), busy / all * 100.0,
                (after.steal - before.steal) / all * 100.0, opt.seed);

    std::printf("%-38s %9s %9s %9s   %9s %9s   %5s\n", "latency (microseconds)", "p50", "p99", "mean", "floor p50",
                "floor p99", "ratio");
    latency_row("key -> command pipe (controller)", c.key, c.key_floor);
    latency_row("reply byte -> status line (controller)", c.reply, c.reply_floor);
    latency_row("board's answer (simulator)", b.answer, b.answer_floor);
    std::printf("  samples: %zu keys, %zu replies, %zu answers each, floors alike; ratio = p50 / floor p50\n",
                c.key.count, c.reply.count, b.answer.count);
    std::printf("  board's answer beyond the design's 5 ms mean: %+.3f ms (floor mean %.1f us)\n",
                b.answer.mean_us / 1000.0 - 5.0, b.answer_floor.mean_us);
    std::printf("  answers over %.1f ms (a pass ended over 0.5 ms late): %ld of %zu\n\n",
                static_cast<double>(late_answer_ns) / ms_ns, b.late_answers, b.answer.count);

    std::printf("%-38s %9s %9s %9s %9s\n", "blink fidelity", "intervals", "mean ms", "drift %", "longest");
    for (const blink_result& r : b.blinks) {
        std::printf("  commanded period %4d ms %23d %9.3f %+9.2f %9.3f\n", r.period_ms, r.intervals, r.mean_ms,
                    r.drift_percent, r.longest_ms);
    }
    std::printf("  floor: a bare usleep(10000) loop beside the 50 and 200 ms runs overran %.1f us a pass: %+.2f %%\n",
                b.sleep_overrun_us, b.sleep_overrun_us / 100.0);

    std::printf("\n%-38s %11s %11s %11s\n", "cost", "controller", "simulator", "minimal");
    std::printf("%-38s %10.3f%% %10.3f%%\n", "  CPU, not blinking (% of a core)", k.controller_idle, k.simulator_idle);
    std::printf("%-38s %10.3f%% %10.3f%%\n", "  CPU, blinking at 200 ms", k.controller_blinking, k.simulator_blinking);
    std::printf("%-38s %11s %10.3f%%\n", "  floor: a bare usleep(10000) loop", "", k.sleep_loop_idle);
    const long controller_kb = median(m.controller_kb);
    const long simulator_kb = median(m.simulator_kb);
    const auto minimal_kb = static_cast<double>(median(m.minimal_kb));
    std::printf("%-38s %11ld %11ld %11.0f\n", "  peak RSS, VmHWM, median (kB)", controller_kb, simulator_kb, minimal_kb);
    std::printf("%-38s %11s %11s %11s\n", "  lowest - highest (kB)", range_text(m.controller_kb).c_str(),
                range_text(m.simulator_kb).c_str(), range_text(m.minimal_kb).c_str());
    std::printf("%-38s %11.2f %11.2f %11.2f\n", "  peak RSS / minimal program", controller_kb / minimal_kb,
                simulator_kb / minimal_kb, 1.0);
    std::printf("%-38s %11s %11s %11s\n", "  C++ run-time library loaded", m.controller_cxx_runtime ? "yes" : "no",
                m.simulator_cxx_runtime ? "yes" : "no", m.minimal_cxx_runtime ? "yes" : "no");
    std::printf("  CPU over %d s each; peak RSS of %zu starts of each, run side by side for 6 s\n", opt.cpu_seconds,
                m.minimal_kb.size());
    std::printf("\ntargets\n");
    int missed = 0;
    missed += target_line(c.key.p50_us <= 1.2 * c.key_floor.p50_us,
                          format("controller key -> command pipe p50 within 1.2x the floor (%.2fx)",
                                 c.key.p50_us / c.key_floor.p50_us));
    missed += target_line(c.reply.p50_us <= 1.2 * c.reply_floor.p50_us,
                          format("controller reply -> status line p50 within 1.2x the floor (%.2fx)",
                                 c.reply.p50_us / c.reply_floor.p50_us));
    const double mean_ms = b.answer.mean_us / 1000.0;
    const double p99_ms = b.answer.p99_us / 1000.0;
    missed += target_line(std::fabs(mean_ms - 5.0) <= 0.2,
                          format("board's answer mean within 0.2 ms of 5 ms (%.3f ms)", mean_ms));
    missed += target_line(std::fabs(p99_ms - 10.0) <= 0.3,
                          format("board's answer p99 within 0.3 ms of 10 ms (%.3f ms)", p99_ms));
    for (const blink_result& r : b.blinks) {
        if (r.period_ms <= 200) {
            missed += target_line(std::fabs(r.drift_percent) <= 0.9,
                                  format("blink drift at most 0.9 %% at %.0f ms (%+.2f %%)", r.period_ms,
                                         r.drift_percent));
        }
    }
    missed += target_line(k.controller_idle <= 0.05,
                          format("controller idle CPU at most 0.05 %% of a core (%.3f %%)", k.controller_idle));
    missed += target_line(k.simulator_idle <= 0.5,
                          format("simulator idle CPU at most 0.5 %% of a core (%.3f %%)", k.simulator_idle));
    missed += target_line(controller_kb <= 1.1 * minimal_kb,
                          format("controller peak RSS within 10 %% of the minimal program (%.2fx)",
                                 controller_kb / minimal_kb));
    missed += target_line(simulator_kb <= 1.1 * minimal_kb,
                          format("simulator peak RSS within 10 %% of the minimal program (%.2fx)",
                                 simulator_kb / minimal_kb));
    std::printf("%d of the targets missed\n", missed);
    return missed;
}

[[noreturn]] void usage()
{
    std::fprintf(stderr,
                 "usage: kvo_bench [--quick] [--seed N] [--controller PATH] [--simulator PATH] [--minimal PATH]\n"
                 "  --quick  fewer samples and shorter windows: a check that it runs, not figures to keep\n");
    std::exit(2);
}

options parse(int argc, char* argv[])
{
    options opt;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--quick") {
            opt.keys = opt.replies = 40;
            opt.answers = 60;
            opt.blink_seconds = 2;
            opt.cpu_seconds = 2;
            opt.memory_starts = 3;
        } else if (arg == "--seed" && has_value) {
            opt.seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        } else if (arg == "--controller" && has_value) {
            opt.controller = argv[++i];
        } else if (arg == "--simulator" && has_value) {
            opt.simulator = argv[++i];
        } else if (arg == "--minimal" && has_value) {
            opt.minimal = argv[++i];
        } else {
            usage();
        }
    }
    return opt;
}

}  // namespace

int main(int argc, char* argv[])
{
    const options opt = parse(argc, argv);
    rng.seed(opt.seed);
#ifdef __linux__
    // The benchmark's own timed waits (the gaps) should end when asked, not up to 50 us later.
    prctl(PR_SET_TIMERSLACK, 1UL);
#endif
    const std::string load_before = load_average();
    const machine_times before = machine_now();
    // Static, so that it is removed also when a failure ends the benchmark through exit().
    static const temp_dir dir;
    std::fprintf(stderr, "kvo_bench: controller hops...\n");
    const controller_results c = run_controller_hops(opt, dir);
    std::fprintf(stderr, "kvo_bench: board's answer and blinking...\n");
    const board_results b = run_board(opt, dir);
    std::fprintf(stderr, "kvo_bench: CPU and memory...\n");
    const cost_results k = run_costs(opt, dir);
    std::fprintf(stderr, "kvo_bench: peak memory...\n");
    const memory_results m = run_memory(opt, dir);
    report(opt, load_before, before, c, b, k, m);
    // Missed targets are findings, not failures of the benchmark.
    return 0;
}
