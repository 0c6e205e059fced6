// The table and the targets, printed once every run is done.
#include "report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace kvo_bench {

namespace {

// `floor` is whatever the row is compared with: a minimal relay in the first table, socat in the
// link tables. A ratio below 1 means the measured program's median was the faster one.
void latency_row(const char* name, const stats& s, const stats& floor)
{
    std::printf("%-38s %9.1f %9.1f %9.1f   %9.1f %9.1f   %5.2f\n", name, s.p50_us, s.p99_us, s.mean_us, floor.p50_us,
                floor.p99_us, s.p50_us / floor.p50_us);
}

// A row with nothing beside it: socat has no rfc2217.
void alone_row(const char* name, const stats& s)
{
    // The dashes are strings padded to the widths latency_row gives its numbers, so both kinds of
    // row line up under one header.
    std::printf("%-38s %9.1f %9.1f %9.1f   %9s %9s   %5s\n", name, s.p50_us, s.p99_us, s.mean_us, "-", "-", "-");
}

void network_rows(const options& opt, const network_results& n)
{
    // A skipped run carries a reason and no figures. Returning here keeps empty statistics out of
    // the table and out of the ratios' divisions.
    if (!n.skipped.empty()) {
        std::printf("the link through ser2net: skipped, %s\n\n", n.skipped.c_str());
        return;
    }
    std::printf("%-38s %9s %9s %9s   %9s %9s   %5s\n", "the link via ser2net (microseconds)", "p50", "p99", "mean",
                "socat p50", "socat p99", "ratio");
    latency_row("command pipe -> device (tcp://)", n.command_tcp, n.command_socat);
    latency_row("device -> reply pipe (tcp://)", n.reply_tcp, n.reply_socat);
    alone_row("command pipe -> device (rfc2217://)", n.command_rfc2217);
    alone_row("device -> reply pipe (rfc2217://)", n.reply_rfc2217);
    // The three joins are timed in the same turns with the same number of bytes, so one count
    // stands for all of them.
    std::printf("  samples: %zu bytes each way, socat on a raw port alike, all three and ser2net on one core\n",
                n.command_tcp.count);
    std::printf("  CPU with the board present and nothing flowing, over %d s: kvo-link tcp:// %.3f %%, socat %.3f %%,\n"
                "  kvo-link rfc2217:// %.3f %%, ser2net %.3f %% of a core\n\n",
                opt.cpu_seconds, n.tcp_idle, n.socat_idle, n.rfc2217_idle, n.ser2net_idle);
}

// Returns 1 for a miss so that the caller can add up the results.
int target_line(bool met, const std::string& text)
{
    std::printf("  [%s] %s\n", met ? " met  " : "MISSED", text.c_str());
    return met ? 0 : 1;
}

// The values always go to snprintf as three doubles, so a pattern may use only floating-point
// conversions, at most three of them; surplus values are ignored. A percent sign in the text has
// to be written %%. Text beyond 159 characters is cut off.
std::string format(const char* pattern, double a, double b = 0, double c = 0)
{
    char text[160];
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

}  // namespace

// Call this once all runs are over: the closing counters and load average are read here, and the
// time spent since `before` is what the busy figure covers. Every run's results must be filled in,
// except that a skipped network run needs only its reason.
int report(const options& opt, const std::string& load_before, const machine_times& before,
           const controller_results& c, const link_results& l, const network_results& n, const board_results& b,
           const cost_results& k, const memory_results& m)
{
    utsname system{};
    uname(&system);
    // The cores this process may be scheduled on, which an affinity mask can make fewer than those
    // online. The set is cleared first, so a failed call reports 0 rather than leftover bits.
    cpu_set_t usable;
    CPU_ZERO(&usable);
    sched_getaffinity(0, sizeof usable, &usable);
    std::printf("\nkvo benchmark, %s: %ld cores (%d usable here), %s, %s %s\n", utc_now().c_str(),
                sysconf(_SC_NPROCESSORS_ONLN), CPU_COUNT(&usable), cpu_model().c_str(), system.sysname,
                system.release);
    const machine_times after = machine_now();
    // Ticks cancel out in the percentages. With differences of 300 busy, 650 idle and 50 stolen,
    // `all` is 1000, which prints as 30 % busy and 5.0 % stolen. Stolen time is part of the total
    // but not of busy.
    const double busy = after.busy - before.busy;
    const double all = busy + (after.idle - before.idle) + (after.steal - before.steal);
    // The seed is printed because it starts the random generator; passing it to --seed starts
    // another run from the same state.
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
    // A command arrives at a random point of a 10 ms pass and waits half of it on average, hence 5
    // ms. A mean of 5200 us prints as +0.200 ms.
    std::printf("  board's answer beyond the design's 5 ms mean: %+.3f ms (floor mean %.1f us)\n",
                b.answer.mean_us / 1000.0 - 5.0, b.answer_floor.mean_us);
    // The cast makes this a floating-point division, so a limit that is not a whole number of
    // milliseconds keeps its fraction.
    std::printf("  answers over %.1f ms (a pass ended over 0.5 ms late): %ld of %zu\n\n",
                static_cast<double>(late_answer_ns) / ms_ns, b.late_answers, b.answer.count);

    std::printf("%-38s %9s %9s %9s   %9s %9s   %5s\n", "the link beside socat (microseconds)", "p50", "p99", "mean",
                "socat p50", "socat p99", "ratio");
    latency_row("command pipe -> device (kvo-link)", l.command, l.command_socat);
    latency_row("device -> reply pipe (kvo-link)", l.reply, l.reply_socat);
    std::printf("  samples: %zu bytes each way, socat alike, both on one core; ratio = p50 / socat p50\n",
                l.command.count);
    std::printf("  CPU with the board present and nothing flowing, over %d s: kvo-link %.3f %%, socat %.3f %% of a core\n\n",
                opt.cpu_seconds, l.link_idle, l.socat_idle);
    network_rows(opt, n);
    std::printf("%-38s %9s %9s %9s %9s\n", "blink fidelity", "intervals", "mean ms", "drift %", "longest");
    for (const blink_result& r : b.blinks) {
        std::printf("  commanded period %4d ms %23d %9.3f %+9.2f %9.3f\n", r.period_ms, r.intervals, r.mean_ms,
                    r.drift_percent, r.longest_ms);
    }
    // A pass is 10000 us, so dividing the overrun by 100 gives percent: 55 us a pass is +0.55 %.
    // This is the drift that sleeping alone would cause, to be read against the drift column
    // above.
    std::printf("  floor: a bare usleep(10000) loop beside the 50 and 200 ms runs overran %.1f us a pass: %+.2f %%\n",
                b.sleep_overrun_us, b.sleep_overrun_us / 100.0);

    std::printf("\n%-38s %11s %11s %11s\n", "cost", "controller", "simulator", "minimal");
    std::printf("%-38s %10.3f%% %10.3f%%\n", "  CPU, not blinking (% of a core)", k.controller_idle, k.simulator_idle);
    std::printf("%-38s %10.3f%% %10.3f%%\n", "  CPU, blinking at 200 ms", k.controller_blinking, k.simulator_blinking);
    // The controller's column stays empty, since this loop is the floor of the simulator's timer
    // only.
    std::printf("%-38s %11s %10.3f%%\n", "  floor: a bare usleep(10000) loop", "", k.sleep_loop_idle);
    // The median over the starts keeps one unusual start from deciding the memory targets. The
    // minimal program's is held as a double so that the ratios below are not cut to whole numbers.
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
    // Each verdict uses the unrounded figures while its text shows rounded ones, so a ratio of
    // 1.204 reads 1.20x and is still missed. A value exactly on the limit is met.
    missed += target_line(c.key.p50_us <= 1.2 * c.key_floor.p50_us,
                          format("controller key -> command pipe p50 within 1.2x the floor (%.2fx)",
                                 c.key.p50_us / c.key_floor.p50_us));
    missed += target_line(c.reply.p50_us <= 1.2 * c.reply_floor.p50_us,
                          format("controller reply -> status line p50 within 1.2x the floor (%.2fx)",
                                 c.reply.p50_us / c.reply_floor.p50_us));
    const double mean_ms = b.answer.mean_us / 1000.0;
    const double p99_ms = b.answer.p99_us / 1000.0;
    // The deviation counts in both directions: a mean of 4.7 ms misses just as 5.3 ms does,
    // because answering early also departs from the design's timing.
    missed += target_line(std::fabs(mean_ms - 5.0) <= 0.2,
                          format("board's answer mean within 0.2 ms of 5 ms (%.3f ms)", mean_ms));
    // Waits spread evenly over a 10 ms pass put the 99th percentile near 9.9 ms, inside the
    // accepted 9.7 to 10.3 ms.
    missed += target_line(std::fabs(p99_ms - 10.0) <= 0.3,
                          format("board's answer p99 within 0.3 ms of 10 ms (%.3f ms)", p99_ms));
    // One target for each blink run of at most 200 ms, so the number of targets depends on the
    // runs made. Longer periods appear in the table but are not judged. Running fast counts like
    // running slow.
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
    // With a minimal program of 2000 kB the limit is 2200 kB.
    missed += target_line(controller_kb <= 1.1 * minimal_kb,
                          format("controller peak RSS within 10 %% of the minimal program (%.2fx)",
                                 controller_kb / minimal_kb));
    missed += target_line(simulator_kb <= 1.1 * minimal_kb,
                          format("simulator peak RSS within 10 %% of the minimal program (%.2fx)",
                                 simulator_kb / minimal_kb));
    // Both percentiles must hold, with no tolerance; a better median does not make up for a worse
    // tail. The two ratios in the text show which one failed.
    missed += target_line(l.command.p50_us <= l.command_socat.p50_us && l.command.p99_us <= l.command_socat.p99_us,
                          format("kvo-link command pipe -> device p50 and p99 at most socat's (%.2fx, %.2fx)",
                                 l.command.p50_us / l.command_socat.p50_us, l.command.p99_us / l.command_socat.p99_us));
    missed += target_line(l.reply.p50_us <= l.reply_socat.p50_us && l.reply.p99_us <= l.reply_socat.p99_us,
                          format("kvo-link device -> reply pipe p50 and p99 at most socat's (%.2fx, %.2fx)",
                                 l.reply.p50_us / l.reply_socat.p50_us, l.reply.p99_us / l.reply_socat.p99_us));
    missed += target_line(l.link_idle <= 0.05,
                          format("kvo-link idle CPU at most 0.05 %% of a core (%.3f %%)", l.link_idle));
    if (n.skipped.empty()) {
        missed += target_line(
            n.command_tcp.p50_us <= n.command_socat.p50_us && n.command_tcp.p99_us <= n.command_socat.p99_us,
            format("kvo-link tcp:// command pipe -> device p50 and p99 at most socat's through ser2net (%.2fx, %.2fx)",
                   n.command_tcp.p50_us / n.command_socat.p50_us, n.command_tcp.p99_us / n.command_socat.p99_us));
        missed += target_line(
            n.reply_tcp.p50_us <= n.reply_socat.p50_us && n.reply_tcp.p99_us <= n.reply_socat.p99_us,
            format("kvo-link tcp:// device -> reply pipe p50 and p99 at most socat's through ser2net (%.2fx, %.2fx)",
                   n.reply_tcp.p50_us / n.reply_socat.p50_us, n.reply_tcp.p99_us / n.reply_socat.p99_us));
        // One target for both address kinds: either one above the limit misses it.
        missed += target_line(n.tcp_idle <= 0.05 && n.rfc2217_idle <= 0.05,
                              format("kvo-link idle CPU through ser2net at most 0.05 %% of a core (tcp:// %.3f %%, "
                                     "rfc2217:// %.3f %%)",
                                     n.tcp_idle, n.rfc2217_idle));
    } else {
        std::printf("  [ skip ] the link through ser2net beside socat: %s\n", n.skipped.c_str());
    }
    std::printf("%d of the targets missed\n", missed);
    return missed;
}

}  // namespace kvo_bench
