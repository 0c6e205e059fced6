// The wait of a program that writes a FIFO for the program that reads it: kvo-link's for a
// controller on the reply pipe, kvo-check's for a board on the command pipe. A blocking open
// would wait as well, but would miss a stop signal that came just before it and could wait for
// ever. So the open is tried without waiting, again and again while it finds no reader (ENXIO),
// and between the tries the stop signals (host/stop_signals.h) are let in only inside the wait
// itself (ppoll), so that one that comes at any other moment is taken there at once instead of
// between a look at the note and the wait.
#pragma once

/// How a wait for a reader ended.
enum class reader_wait {
    reader,       ///< `*fd` is a write end of the waiter's own, non-blocking
    cannot_open,  ///< the path cannot be opened so (missing, a directory): errno says why
    no_reader,    ///< the deadline passed first
    stopped,      ///< a stop signal came first
};

/// Waits until the FIFO `path` has a reader: its write end opened O_NONBLOCK every `retry_ms`, the
/// stop signals' self-pipe `wake_fd` watched in between, until `deadline_us` (monotonic_us; -1
/// for none). The write end returned is the waiter's own, so that the reader never sees a moment
/// without a writer while the program opens the end it keeps (open_write_end then judges it).
reader_wait wait_for_pipe_reader(const char* path, int wake_fd, int retry_ms, long long deadline_us, int* fd);
