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
    uid_t owner = 0;        ///< foreign_owner, foreign_link: the other user
    pid_t process = 0;      ///< session_terminal: a process whose controlling terminal it is;
                            ///< held: the process that holds it, 0 when /proc does not tell
    char link[256] = {};    ///< foreign_link: the link's path as it was followed (cut to fit)
    char program[16] = {};  ///< held: the holder's name (/proc/PID/comm), empty when not known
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

/// What the search for a device's holder needs of a line of /proc/locks.
struct file_lock {
    pid_t pid = 0;            ///< the process that took it; -1 or 0 when it cannot be told
    unsigned dev_major = 0;   ///< the device of the file system that holds the locked file
    unsigned dev_minor = 0;
    unsigned long inode = 0;  ///< the locked file's inode
};

/// Reads one line of /proc/locks (`length` bytes, not terminated), as the kernel writes it:
/// "1: FLOCK  ADVISORY  WRITE 1234 00:05:87 0 EOF". False for another shape, and for the line of
/// a process that waits for the lock ("1: -> FLOCK ..."), which holds nothing.
bool parse_file_lock(const char* line, std::size_t length, file_lock* out);

/// A device number as the kernel writes it in tty_nr (and as TIOCGDEV gives it).
unsigned terminal_number(dev_t device);

/// Says what the refused `path` is, without the program's name nor a newline:
/// "/dev/pts/3 is the terminal of a running session (process 1234), not a board"; for a held one
/// "cannot use /dev/ttyACM0: held by picocom (pid 1234)", or, with no holder known, "cannot use
/// /dev/ttyACM0: another program holds it". The path, the link and the program's name are shown
/// as every text from outside is (text_escape.h): "held by \x1b[2J (pid 1234)". Returns the
/// length, or -1 when `size` is too small.
int format_device_refusal(char* out, std::size_t size, const char* given, const device_refusal& refusal);
