// The real programs started as children, on a pseudo-terminal or on pipes, with reads of their
// output that give up at a deadline, so that a hang fails a test instead of blocking CI.
#pragma once

#include "temp_dir.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace kvo_test {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// Paths of the built programs (set by the build).
std::string controller_path();
std::string simulator_path();

// One started program. On a pty, `terminal` is the master side (stdin and stdout of the child);
// otherwise `out` is a pipe from its stdout and `in` a pipe to its stdin. `err` is always a pipe of
// its own, so error messages can be told from the status line.
struct child_process {
    pid_t pid = -1;
    std::string name;  // the program's path, or the name a function child was given: for reports
    scoped_fd terminal;
    scoped_fd terminal_slave;  // kept open by the test: settings and unread input stay observable
    scoped_fd in;
    scoped_fd out;
    scoped_fd err;
    std::string out_text;  // everything read so far from the terminal or stdout
    std::string err_text;  // everything read so far from stderr
    std::chrono::steady_clock::time_point last_output{};  // when out_text last grew
    int exit_status = -1;  // wait status once reaped
    bool reaped = false;
    child_process() = default;
    // A moved-from process no longer owns the child: its destructor must not kill it.
    child_process(child_process&& other) noexcept;
    child_process& operator=(child_process&& other) noexcept;
    ~child_process();  // a child still running is killed and reaped
};

enum class stream { out, err };

// Starts `program` with `args` on a new pseudo-terminal (its controlling terminal). Waits until
// the child has exec'd, so a fast test cannot race the start.
child_process spawn_on_pty(const std::string& program, const std::vector<std::string>& args);

// Starts a child on a new pseudo-terminal, as spawn_on_pty does, that runs `child_main` instead of
// a program: a stand-in written in the caller, which should exec or _exit (a return ends the child
// with status 127). Every descriptor of the parent but the three standard ones is closed in the
// child first.
child_process spawn_function_on_pty(const std::string& name, const std::function<void()>& child_main);

// Starts `program` with stdin, stdout and stderr on pipes (no terminal).
child_process spawn_with_pipes(const std::string& program, const std::vector<std::string>& args);

// Reads what is available from the child's streams, for at most `wait`.
void pump(child_process& child, milliseconds wait);

// Pumps until `needle` has appeared in the stream (searching from `from`), or the deadline.
// Returns true when found.
bool wait_for_text(child_process& child, stream which, const std::string& needle, milliseconds deadline,
                   std::size_t from = 0);

// Counts occurrences of `needle` in `text`.
std::size_t count_of(const std::string& text, const std::string& needle);

// Writes bytes to the child's terminal (its keys) or, without one, its stdin.
void send_keys(child_process& child, const std::string& keys);

// Reads the child's output for the whole of `span` (pump returns at the first output).
void pump_for(child_process& child, milliseconds span);

// Waits for the child to end, pumping its output meanwhile. Returns true when it ended in time;
// `child.exit_status` then holds the wait status.
bool wait_exit(child_process& child, milliseconds deadline);
// As above; once the child has ended, `cpu_ms` holds the user and system CPU time of its whole life.
bool wait_exit(child_process& child, milliseconds deadline, long& cpu_ms);

// Several children at once, for a caller that keeps every child's output drained while it waits
// for one thing: a child whose terminal fills up would block in its next write.
using child_set = std::vector<child_process*>;
using time_point = std::chrono::steady_clock::time_point;

// One wait over the output of every child in `children` and over `fd` (-1: none), until
// `deadline` at the latest, taking what has come. Returns true when `fd` is readable. The wait
// keeps to the nanosecond, so that a short timed gap is not rounded to a millisecond.
bool pump(const child_set& children, int fd, time_point deadline);

// Pumps until `fd` is readable (true) or the deadline passes (false).
bool wait_readable(const child_set& children, int fd, time_point deadline);

// Pumps until `end`.
void pump_until(const child_set& children, time_point end);

// Pumps until `child` (one of `children`) has shown `needle` on its terminal or stdout, or the
// deadline. Returns true when found.
bool wait_for_text(const child_set& children, child_process& child, const std::string& needle, time_point deadline);

// Sends `signal` to a child that is to end on it, and waits for the end as wait_exit does. Under
// ThreadSanitizer the signal is sent again every 3 s until then: now and then its runtime holds
// back a signal that comes during one of the calls it wraps, and a program that then waits in
// poll never sees it. The programs take a repeated stop signal as they take the first.
bool end_by_signal(child_process& child, int signal, milliseconds deadline);

// Exit code of an ended child, or -1 when it did not end by exit.
int exit_code(const child_process& child);

// True while the child has not ended. Does not reap it: wait_exit still sees its end.
bool child_running(const child_process& child);

}  // namespace kvo_test
