/*
 * Gives the benchmark's runs their shared tools: steady-clock times as nanosecond counts,
 * summaries of samples, random gaps and turn orders, and single-byte FIFO traffic. A run takes a
 * turn from the shuffled order, drains the terminals through a gap, times one byte's trip and at
 * the end hands the collected samples to the summary. The random helpers all draw from one
 * generator, so a seed repeats a run's choices only while the draws keep their order. Failures on
 * the FIFOs leave as exceptions carrying the child's output.
 */
#include "bench_support.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kvo_bench {

std::int64_t ns_of(kvo_test::time_point t)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

std::int64_t now_ns()
{
    return ns_of(std::chrono::steady_clock::now());
}

kvo_test::time_point at_ns(std::int64_t ns)
{
    return kvo_test::time_point(std::chrono::duration_cast<kvo_test::time_point::duration>(std::chrono::nanoseconds(ns)));
}

void idle_for(const child_set& ttys, std::int64_t duration_ns)
{
    kvo_test::pump_until(ttys, at_ns(now_ns() + duration_ns));
}

void cpu_percent(const child_set& ttys, const child_process& a, const child_process& b, int seconds, double* pa,
                 double* pb)
{
    // Both CPU counters are read before the clock starts and again after it stops, in the same
    // order, so the two programs are charged for nearly the same span.
    const std::int64_t a0 = kvo_test::cpu_time_ns(a.pid);
    const std::int64_t b0 = kvo_test::cpu_time_ns(b.pid);
    const std::int64_t t0 = now_ns();
    idle_for(ttys, seconds * 1000 * ms_ns);
    // The time that really passed is the divisor, since the wait may end late. 50 ms of CPU over
    // 10 s gives 0.5.
    const auto wall = static_cast<double>(now_ns() - t0);
    *pa = static_cast<double>(kvo_test::cpu_time_ns(a.pid) - a0) / wall * 100.0;
    *pb = static_cast<double>(kvo_test::cpu_time_ns(b.pid) - b0) / wall * 100.0;
}

fifo_pair make_fifos(const kvo_test::temp_dir& dir, const std::string& name)
{
    return {dir.fifo(name + ".cmd"), dir.fifo(name + ".reply")};
}

stats summarize(std::vector<std::int64_t> samples_ns)
{
    stats s;
    s.count = samples_ns.size();
    // Without this return, `s.count - 1` below would wrap around and the mean would divide by
    // zero.
    if (samples_ns.empty()) {
        return s;
    }
    std::sort(samples_ns.begin(), samples_ns.end());
    // Nearest rank.
    const auto rank = [&](double p) {
        // With 40 samples, p99 is ceil(39.6) - 1 = index 39, the largest, and p50 is index 19. The
        // min keeps a product rounded upwards from going past the end.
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

long median(std::vector<long> values)
{
    std::sort(values.begin(), values.end());
    // An even count gives the upper of the two middle values, not their mean: 1, 2, 3, 4 gives 3.
    return values.empty() ? -1 : values[values.size() / 2];
}

std::string range_text(const std::vector<long>& values)
{
    // Needs at least one value, because both iterators are dereferenced.
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return std::to_string(*low) + "-" + std::to_string(*high);
}

std::mt19937 rng;

std::int64_t random_gap_ns(int low_ms, int high_ms)
{
    // Both ends are included, and `low_ms` must not exceed `high_ms`.
    std::uniform_int_distribution<std::int64_t> gap(low_ms * ms_ns, high_ms * ms_ns);
    return gap(rng);
}

std::vector<int> shuffled_turns(int each, int sides)
{
    std::vector<int> turns(static_cast<std::size_t>(sides * each));
    for (std::size_t i = 0; i < turns.size(); ++i) {
        // Dealing the numbers out in rotation before shuffling gives each side exactly its share:
        // 3 each for 2 sides starts as 0 1 0 1 0 1.
        turns[i] = static_cast<int>(i % static_cast<std::size_t>(sides));
    }
    std::shuffle(turns.begin(), turns.end(), rng);
    return turns;
}

void fail_with(child_process& child, const std::string& what)
{
    // Its last words may still be on their way.
    kvo_test::pump(child, kvo_test::milliseconds(50));
    throw std::runtime_error(child.name + ": " + what + "\n--- its stderr:\n" + child.err_text +
                             "\n--- its terminal:\n" + child.out_text);
}

void send_byte(child_process& child, int fd, char byte)
{
    try {
        kvo_test::write_bytes(fd, std::string(1, byte));
    } catch (const std::exception& error) {
        // Rethrown through fail_with, so that the report has the child's name and output beside
        // the write's error.
        fail_with(child, error.what());
    }
}

unsigned char take_byte(child_process& child, int fd)
{
    // No waiting here: the caller has already seen the descriptor readable, so an empty result, as
    // at end of file, is a failure.
    const std::string byte = kvo_test::read_bytes(fd, 1, kvo_test::milliseconds(0));
    if (byte.size() != 1) {
        fail_with(child, "a byte it wrote could not be read");
    }
    return static_cast<unsigned char>(byte[0]);
}

int open_fifo_to(child_process& child, const std::string& path, std::int64_t deadline_ns)
{
    // The deadline is absolute, so several opens can share one. The time left is cut to whole
    // milliseconds: 1.9 ms becomes 1 ms.
    const auto wait = std::chrono::duration_cast<kvo_test::milliseconds>(std::chrono::nanoseconds(deadline_ns - now_ns()));
    const int fd = kvo_test::open_fifo_write(path, wait);
    if (fd < 0) {
        fail_with(child, "did not open " + path + " in time");
    }
    return fd;
}

}  // namespace kvo_bench
