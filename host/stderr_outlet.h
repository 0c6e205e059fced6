// Standard error written without ever waiting, for a program whose loop must not be held up by
// its own messages (kvo-link, which passes a board's bytes): nobody may read them for a while, a
// pipe whose reader has stopped or a terminal stopped by Ctrl-S. Each message is a whole line,
// queued in room of a fixed size and written as standard error takes it, by writes that never
// wait; the program's poll watches for room while something waits (stderr_outlet_poll_fd). A
// line that finds no room is dropped and counted, and once standard error has taken everything
// again one line says how many were lost: said once per stall. Nothing waits at the end longer
// than the caller allows.
//
// Standard error's open file is shared with the shell and with other programs (a terminal's, a
// pipe's): O_NONBLOCK set on it would be theirs too, and outlive the program. So a pipe or a
// terminal is opened anew through /proc/self/fd/2, an open file of the program's own that does
// not wait; a socket is written with MSG_DONTWAIT; a regular file or another device takes each
// write without waiting for a reader, and is written as it is. Where the pipe or the terminal
// cannot be opened anew, a write goes only when poll says there is room, a small one at a time.
//
// One outlet per process, as there is one standard error: before stderr_outlet_open, each line
// is written to descriptor 2 as it comes, as stdio would.
#pragma once

#include <cstddef>

/// The room for what waits for standard error: a stall of a few seconds of a trace line per byte
/// at 115200 baud.
constexpr std::size_t outlet_room = 65536;

/// The waiting bytes: a ring, pure, for the outlet and its test.
struct outlet_ring {
    char bytes[outlet_room] = {};
    std::size_t start = 0;   ///< where the oldest waiting byte is
    std::size_t length = 0;  ///< how many wait
};

/// Queues all `length` bytes, or none of them when they do not fit: false then.
bool ring_put(outlet_ring* ring, const char* text, std::size_t length);

/// The oldest waiting bytes that lie in one piece, from `*bytes`: returns how many (0 when none wait).
std::size_t ring_front(const outlet_ring& ring, const char** bytes);

/// Takes the first `count` waiting bytes away (at most ring_front's count).
void ring_consume(outlet_ring* ring, std::size_t count);

/// What became of a line given to the outlet.
enum class outlet_put_result {
    queued,   ///< it waits, or has gone
    no_room,  ///< dropped, and counted: standard error has taken nothing for a while
    broken,   ///< standard error fails (a pipe without a reader, a terminal gone): stderr_outlet_error says why
};

/// Sets the outlet up on descriptor 2, as above. `program` ("kvo-link") starts its line about a
/// stall; it must outlive the outlet.
void stderr_outlet_open(const char* program);

/// Queues `length` bytes (whole lines), then writes what standard error takes now.
outlet_put_result stderr_outlet_put(const char* text, std::size_t length);

/// One message, formatted as printf does (a line with its newline), given to the outlet, every
/// byte of it that does not print shown as "\xNN" (text_escape.h): a process's name or a path in
/// it cannot reach a terminal as its controls. Cut to 4 KiB, its newline kept.
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// The descriptor for poll to watch with POLLOUT while something waits, or -1.
int stderr_outlet_poll_fd();

/// Writes what standard error takes now, without waiting; once all has gone after a stall, the
/// line "PROGRAM: standard error took nothing for a while: N lines were dropped" is queued.
void stderr_outlet_flush();

/// The errno of the write that broke the outlet, or 0.
int stderr_outlet_error();

/// At the end: writes what waits, waiting for room for `wait_ms` at most, and not at all once
/// `wake_fd` (-1 for none) is readable; what does not go then is lost. The outlet's own
/// descriptor is closed, and later lines go to descriptor 2 as they come.
void stderr_outlet_close(int wake_fd, int wait_ms);
