// What /proc tells about a running process.
#pragma once

#include <cstdint>
#include <string>

#include <sys/types.h>

namespace kvo_test {

// User and system CPU time of a process in milliseconds (from /proc), -1 when unknown. Counts in
// clock ticks, but also the threads that have ended.
long cpu_time_ms(pid_t pid);

// CPU time of every thread of `pid` that still runs, in nanoseconds, -1 when unknown. From the
// scheduler's own accounting, which, unlike the ticks of cpu_time_ms, resolves the few
// microseconds an idle program uses.
std::int64_t cpu_time_ns(pid_t pid);

// Peak resident set size (VmHWM) in kB, -1 when unknown.
long peak_rss_kb(pid_t pid);

// Size of the address space (VmSize) in kB, -1 when unknown: what RLIMIT_AS bounds.
long virtual_size_kb(pid_t pid);

// Whether one of the open descriptors of `pid` leads to `path` (as /proc/PID/fd shows it).
bool has_open(pid_t pid, const std::string& path);

// Whether a mapping of `pid` has `needle` in its path (for example the C++ run-time library).
bool maps_contain(pid_t pid, const std::string& needle);

// How many entries /proc/self/fd lists for this process: its open descriptors and a few of the
// listing's own, the same at every call. Compared before and after, it shows a descriptor left open.
int open_descriptor_count();

}  // namespace kvo_test
