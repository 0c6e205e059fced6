// Which device kvo-link and kvo-check may take for the board, judged on what stat and /proc say about it, apart
// from the opens that feed the verdicts, so that every rule is tested on a table.
//
// The line carries the user's commands one way and the board's events the other: a terminal that
// somebody else can reach, or that a person types into, would give the commands away and take its
// keys for the board's events. Pseudo-terminal numbers are used again as soon as one is free, so
// the path of an emulated board that has ended soon names the next program's terminal. They
// take only a terminal device that belongs to the user or to root (a serial port is
// root:dialout, a pseudo-terminal is its opener's), reached through no symbolic link that another
// user made (udev's links under /dev/serial/by-id are root's), and that is no process's
// controlling terminal.
#pragma once

#include <cstddef>

#include <sys/stat.h>
#include <sys/types.h>

/// Why a device was refused; `none` when it may be taken.
enum class device_fault {
    none,
    not_terminal,      ///< a regular file, a FIFO, a directory or a device that is no terminal
    foreign_owner,     ///< a terminal that belongs to another user (not root)
    foreign_link,      ///< the path goes through a symbolic link that another user (not root) made
    session_terminal,  ///< the controlling terminal of a running process: somebody's session
    held,              ///< another program holds it (its lock, or its exclusive use)
    replaced,          ///< the path changed while it was being opened and judged
};

/// A refusal with what it names: the owner of the device or of the link, the link, the process.
struct device_refusal {
    device_fault fault = device_fault::none;
    uid_t owner = 0;      ///< foreign_owner, foreign_link: the other user
    pid_t process = 0;    ///< session_terminal: a process whose controlling terminal it is
    char link[256] = {};  ///< foreign_link: the link's path as it was followed (cut to fit)
};

/// The verdict on what the open reached: `opened` is fstat of the descriptor, `terminal` whether
/// isatty says it is one, `user` the effective user id.
device_fault judge_opened_device(const struct stat& opened, bool terminal, uid_t user);

/// The verdict on one symbolic link the path goes through: `link` is its lstat.
device_fault judge_device_link(const struct stat& link, uid_t user);

/// What the verdict needs of a line of /proc/PID/stat.
struct process_stat {
    pid_t pid = 0;
    char state = '?';       ///< R, S, D, Z ...
    unsigned terminal = 0;  ///< tty_nr: the controlling terminal's number, 0 for none
};

/// Reads the fields of `line` (`length` bytes, not terminated) up to tty_nr, the seventh. The
/// command name in parentheses may hold spaces and parentheses itself. False when the line has
/// not that shape.
bool parse_process_stat(const char* line, std::size_t length, process_stat* out);

/// Whether the process holds `terminal` (a number as tty_nr gives it) as its controlling
/// terminal. A zombie holds none: its terminal may already be another one of the same number.
bool holds_terminal(const process_stat& process, unsigned terminal);

/// A device number as the kernel writes it in tty_nr (and as TIOCGDEV gives it).
unsigned terminal_number(dev_t device);

/// Says what the refused `path` is, without the program's name nor a newline:
/// "/dev/pts/3 is the terminal of a running session (process 1234), not a board". Returns the
/// length, or -1 when `size` is too small.
int format_device_refusal(char* out, std::size_t size, const char* path, const device_refusal& refusal);
