// Benchmark support: children on pseudo-terminals whose output is kept drained, FIFOs in a private
// directory, waits with deadlines, and what /proc tells about a process's CPU time and memory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace kvo_bench {

// CLOCK_MONOTONIC in nanoseconds.
std::int64_t now_ns();

constexpr std::int64_t ms_ns = 1000000;

// Prints the message with errno's text and ends the benchmark with status 2.
[[noreturn]] void die(const std::string& what);

// A private directory, removed with its FIFOs and files at the end of the scope.
struct temp_dir {
    std::string path;
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
    std::string fifo(const std::string& name) const;  // makes it and returns its path
};

// A child with a pseudo-terminal of its own (its stdin and stdout, its controlling terminal).
// Whatever it draws is read from `master` into `text` by every wait below, so that it never
// blocks on a full terminal.
struct pty_child {
    std::string name;
    pid_t pid = -1;
    int master = -1;               // non-blocking
    std::string text;              // output read so far (the caller may clear it)
    std::int64_t last_read_ns = 0;  // when the last piece of `text` was read
    std::string err_path;          // the child's stderr goes to this file
    bool hung_up = false;          // its side of the terminal is closed: nothing more will come
};

// Forks a child on a new pseudo-terminal and runs `child_main` in it (which execs or _exits).
// Every other descriptor is closed in the child first.
pty_child spawn_on_pty(const std::string& name, const std::string& err_path, const std::function<void()>& child_main);

// Same, exec'ing `program` with `args`.
pty_child exec_on_pty(const std::string& name, const std::string& err_path, const std::string& program,
                      const std::vector<std::string>& args);

void stop_child(pty_child& child);  // SIGKILL and reap

using terminals = std::vector<pty_child*>;

// One wait over every terminal and `fd` (-1: none) until `deadline_ns` at the latest, reading
// what the terminals have. Returns true when `fd` is readable.
bool pump(terminals& ttys, int fd, std::int64_t deadline_ns);

// Pumps until `fd` is readable (true) or the deadline passes (false).
bool wait_readable(terminals& ttys, int fd, std::int64_t deadline_ns);

// Pumps for `duration_ns`.
void idle_for(terminals& ttys, std::int64_t duration_ns);

// Pumps until `child.text` holds `needle`, or the deadline. Returns true when found.
bool wait_text(terminals& ttys, pty_child& child, const std::string& needle, std::int64_t deadline_ns);

// The read end of a FIFO, opened without waiting for a writer and left non-blocking.
int open_fifo_read(const std::string& path);

// The write end of a FIFO, retried until its reader has it open (pumping meanwhile) or the
// deadline passes, which ends the benchmark.
int open_fifo_write(terminals& ttys, const std::string& path, std::int64_t deadline_ns);

void write_byte(int fd, char byte);
unsigned char read_byte(int fd);  // after a wait said it is readable

// CPU time of every thread of `pid` in nanoseconds (from the scheduler's own accounting, which,
// unlike the tick counts of /proc/PID/stat, resolves the few microseconds an idle program uses).
std::int64_t cpu_ns(pid_t pid);

// Peak resident set size (VmHWM) in kB, -1 when unknown.
long peak_rss_kb(pid_t pid);

// Whether a mapping of `pid` has `needle` in its path (for example the C++ run-time library).
bool maps_contain(pid_t pid, const std::string& needle);

// The text of the child's stderr file, for reports.
std::string read_file(const std::string& path);

}  // namespace kvo_bench
