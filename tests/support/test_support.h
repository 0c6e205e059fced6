// Test support: private temp dirs with FIFOs, the real programs started on a pseudo-terminal or on
// pipes, and reads that give up at a deadline so that a hang fails a test instead of blocking CI.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>
#include <termios.h>

namespace kvo_test {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// Paths of the built programs (set by the build).
std::string controller_path();
std::string simulator_path();

// A private directory, removed with everything in it at the end of the scope.
struct temp_dir {
    std::string path;
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
    // Makes a FIFO named `name` in the directory and returns its path.
    std::string fifo(const std::string& name) const;
};

// An open descriptor, closed at the end of the scope.
struct scoped_fd {
    int fd = -1;
    scoped_fd() = default;
    explicit scoped_fd(int f) : fd(f) {}
    ~scoped_fd();
    scoped_fd(scoped_fd&& other) noexcept : fd(other.fd) { other.fd = -1; }
    scoped_fd& operator=(scoped_fd&& other) noexcept;
    scoped_fd(const scoped_fd&) = delete;
    scoped_fd& operator=(const scoped_fd&) = delete;
    void close();
};

// One started program. On a pty, `terminal` is the master side (stdin and stdout of the child);
// otherwise `out` is a pipe from its stdout and `in` a pipe to its stdin. `err` is always a pipe of
// its own, so error messages can be told from the status line.
struct child_process {
    pid_t pid = -1;
    scoped_fd terminal;
    scoped_fd terminal_slave;  // kept open by the test: settings and unread input stay observable
    scoped_fd in;
    scoped_fd out;
    scoped_fd err;
    std::string out_text;  // everything read so far from the terminal or stdout
    std::string err_text;  // everything read so far from stderr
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

// Waits for the child to end, pumping its output meanwhile. Returns true when it ended in time;
// `child.exit_status` then holds the wait status.
bool wait_exit(child_process& child, milliseconds deadline);
// As above; once the child has ended, `cpu_ms` holds the user and system CPU time of its whole life.
bool wait_exit(child_process& child, milliseconds deadline, long& cpu_ms);

// Exit code of an ended child, or -1 when it did not end by exit.
int exit_code(const child_process& child);

// Opens a FIFO for writing without blocking forever: retries until a reader exists or the
// deadline passes. Returns -1 on time-out.
int open_fifo_write(const std::string& path, milliseconds deadline);

// Opens a FIFO for reading; returns at once. The descriptor stays non-blocking: read it with read_bytes.
int open_fifo_read(const std::string& path);

// Reads up to `count` bytes from `fd`, stopping at the deadline or at end of file.
std::string read_bytes(int fd, std::size_t count, milliseconds deadline);

// Reads whatever arrives on `fd` during `window`.
std::string read_for(int fd, milliseconds window);

// Writes all of `bytes` to `fd`.
void write_bytes(int fd, const std::string& bytes);

// User and system CPU time of a process in milliseconds (from /proc), -1 when unknown.
long cpu_time_ms(pid_t pid);

// One drawing of the controller's status line, taken apart at its fixed columns.
struct status_drawing {
    std::string text;      // the 59 characters after the "\r"
    std::string led;       // "on" or "off"
    char sent = 0;
    char received = 0;
    std::string period;    // T as shown: digits or "???"
    int ticker = 0;
    std::size_t end = 0;   // offset just past the drawing in the output
};

// Every complete drawing in `out` that begins at or after `from`, in order.
std::vector<status_drawing> status_drawings(const std::string& out, std::size_t from = 0);

// Pumps the child's output until a drawing that begins at or after `from` satisfies `match`.
std::optional<status_drawing> wait_for_drawing(child_process& child,
                                               const std::function<bool(const status_drawing&)>& match,
                                               milliseconds deadline, std::size_t from = 0);

// Waits until process `pid` holds `path` open (it has got past its open of that file).
bool wait_until_open(pid_t pid, const std::string& path, milliseconds deadline);

// Reads the child's output for the whole of `span` (pump returns at the first output).
void pump_for(child_process& child, milliseconds span);

// True while the child has not ended. Does not reap it: wait_exit still sees its end.
bool child_running(const child_process& child);

// The board's side of a controller run: both FIFOs in a private dir, and the board's two ends.
struct board_side {
    temp_dir dir;
    std::string reply = dir.fifo("reply");      // the controller's first argument
    std::string command = dir.fifo("command");  // the controller's second argument
    scoped_fd commands;                         // read end of the command pipe
    scoped_fd replies;                          // write end of the reply pipe
    // Opens the two ends as the board does, read end first. The controller must be started first:
    // until then nobody reads the reply pipe. False when it did not open the reply pipe in time.
    bool connect(milliseconds deadline);
    // What the controller has written and the board not yet read, taken without waiting.
    std::string unread_commands();
};

// The settings of the terminal on `fd` (tcgetattr); throws when `fd` is not a terminal.
termios terminal_settings(int fd);

// "" when the two settings are the same, otherwise the fields that differ.
std::string terminal_settings_difference(const termios& expected, const termios& actual);

}  // namespace kvo_test
