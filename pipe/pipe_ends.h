// Opening the two ends a program uses, refusing what cannot be, or must not be, its pipe to the
// board. The verdicts are pure functions of what stat says about the path before the open, and
// about the opened descriptor and the path after it; the opens that feed them are apart, so that
// every rule is tested on a table. An end is reached once, as a descriptor that opens nothing
// (O_PATH), judged on that descriptor, and then that very object is opened (host/object_open.h):
// a path swapped after the judgement changes nothing, and a write end's open waits only on a FIFO
// that was judged.
//
// A pipe in /tmp is shared ground: another user may have made the FIFO a program is about to use,
// and then reads its commands or feeds it events. So a FIFO must belong to the user and give no
// access to anybody else (mkfifo -m 600), and a path that is a symbolic link must be the user's
// own (or root's, as the links to serial ports under /dev are). Character devices are accepted
// whatever their owner and mode: a serial port is root:dialout 660 and is reached as a member of
// its group. A regular file (read as a recording of replies, say) must be the user's own: another
// user's would feed the program whatever she appends.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

/// Why an end was refused; `none` when it may be used.
enum class pipe_fault {
    none,
    cannot_open,     ///< open failed: no permission, a bad name
    missing,         ///< nothing of that name, or a directory on the way is missing
    no_descriptors,  ///< the process, or the system, has no file descriptor left (EMFILE, ENFILE)
    no_proc,         ///< /proc is not mounted, so the judged end cannot be opened as itself
    not_a_pipe,      ///< a write end that is a regular file or a block device
    directory,       ///< a directory, either end
    foreign_owner,   ///< a FIFO or a regular file that belongs to another user
    open_to_others,  ///< a FIFO that group or others may read or write
    foreign_link,    ///< the path is a symbolic link that another user (not root) made
    replaced,        ///< the path no longer names what the open reached
    same_fifo,       ///< one FIFO given as both ends
    held,            ///< another program holds the read end (see lock_pipe_end)
};

enum class pipe_end_kind { read, write };

/// The verdict on what an open reached: `opened` is fstat of the descriptor, `user` the
/// effective user id.
pipe_fault judge_opened_end(const struct stat& opened, pipe_end_kind kind, uid_t user);

/// The verdict on the path's last component: `named` is what it is, not followed (a symbolic link
/// or the file itself), `opened` what was reached through it. A path that is not a symbolic link
/// must name the very file that was reached.
pipe_fault judge_named_end(const struct stat& named, const struct stat& opened, uid_t user);

/// The verdict on a path before anything is opened, so that a program never waits for its partner
/// on a pipe that it would refuse: `named` is the last component not followed, `target` what a
/// symbolic link leads to (reach_pipe_end's two looks), each nullptr when that look failed. The
/// rules are those of the opened end (judge_opened_end on the target, then judge_named_end); a
/// path that cannot be looked at is let through, to be told by whoever looked.
pipe_fault judge_unopened_path(const struct stat* named, const struct stat* target, pipe_end_kind kind, uid_t user);

/// The verdict on the two ends together: one FIFO as both would have a program read its own
/// bytes. One character device as both ends is a serial port and is fine.
pipe_fault judge_end_pair(const struct stat& read_end, const struct stat& write_end);

/// The line that follows "Cannot open named pipe port %s\n" for `fault`, without its newline;
/// nullptr for the faults that need no second line (a failed open, whose errno alone tells) and
/// for `missing`, whose line names the pipes (format_pipe_fault_reason in pipe_pair.h).
const char* pipe_fault_reason(pipe_fault fault);

/// The end `path` names, reached as an O_PATH descriptor and judged on it: the last component is
/// reached without following it (in the directory that holds it); a symbolic link there is judged
/// as judge_named_end judges it and, when it may be used, followed through its own text, so that
/// what is judged is what is opened later. Returns the descriptor, or -1 with the reason in
/// `*fault`: `missing`, `no_descriptors`, `cannot_open` (errno says why) or a verdict.
int reach_pipe_end(const char* path, pipe_end_kind kind, pipe_fault* fault);

/// The same, and what the path led to in `*reached` (the link's target for a symbolic link that
/// was followed), for words that tell whose the refused end is and what its mode is: filled
/// whenever the end was looked at, the one that was judged; left as it was when it could not be.
int reach_pipe_end(const char* path, pipe_end_kind kind, pipe_fault* fault, struct stat* reached);

/// Opens the reached end `object` as io_open_read or io_open_write would open it (the write end's
/// open waits until the FIFO has a reader); `object` stays open. Returns the descriptor, or -1
/// with `no_proc`, `no_descriptors` or `cannot_open` in `*fault`.
int open_reached_end(int object, pipe_end_kind kind, pipe_fault* fault);

/// reach_pipe_end, then open_reached_end. Returns the descriptor, or -1 with the reason in
/// `*fault`. On success `*fault` is `none`.
int open_write_end(const char* path, pipe_fault* fault);

/// The same for reading. A directory opens for reading too, but every read of it fails, so the
/// program would run on with a pipe that never delivers: refused.
int open_read_end(const char* path, pipe_fault* fault);

/// The same without the reason: the descriptor, or -1 as for a failed open.
int open_write_end(const char* path);
int open_read_end(const char* path);
