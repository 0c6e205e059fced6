// How a host program is stopped by a signal: each stop signal notes itself and wakes the
// program's waits through a pipe of its own (the self-pipe), so that none is missed between a
// look at the note and a wait. The program then puts everything back (a line's settings, its
// records, its report) and ends through stop_signals_end: with its own status after a signal its
// table says so of, or by the signal itself, raised again with its default disposition back, so
// that the parent sees which one it was (a shell shows 128 plus its number).
//
// Every program is stopped by the same signals, ending_signals and the real-time ones: all those
// whose default action ends the process and that come from outside it. Its own table holds only
// the rows where it differs. A signal that its row does not always catch, and that was ignored
// when the program started (SIGHUP under nohup), stays ignored. The handlers run one at a time,
// without SA_RESTART: a wait that a stop cuts short is not resumed.
//
// SIGPIPE and SIGXFSZ, when caught, stop the program only when another process sends them. The
// kernel sends them too for the program's own write: SIGPIPE into a pipe that has no reader,
// SIGXFSZ past the file-size limit (RLIMIT_FSIZE, `ulimit -f`); and that must not stop it, the
// write's failure is the program's to handle, as a full disk is. Such a one names the program
// itself as its sender (SI_USER, with its pid) and is delivered as that write returns, before
// anything could merge with it; the handler lets it pass, and the write fails with EPIPE or EFBIG.
// Blocking them around the writes instead would leave a pending one of the program's own, with
// which one from outside merges unseen (a blocked signal is pending at most once).
#pragma once

#include <array>
#include <csignal>
#include <span>

/// The signals whose default action ends the process and that are sent from outside it (by
/// another process, a terminal, a timer or a limit), the real-time ones aside: each of them must
/// let a program put back what it changed. Left out are the signals of the program's own faults
/// (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS, SIGTRAP): after one its state cannot be
/// trusted to run a clean-up, and a handler that returned would meet the fault again. SIGKILL and
/// SIGSTOP cannot be caught; the stops and SIGCHLD, SIGURG and SIGWINCH end nothing.
inline constexpr std::array<int, 15> ending_signals{
    SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
    SIGPROF, SIGXCPU, SIGXFSZ, SIGPIPE, SIGIO,   SIGPWR,  SIGSTKFLT,
};

/// ending_signals and the real-time signals, SIGRTMIN to SIGRTMAX, whose default ends the
/// process too.
void ending_signal_set(sigset_t* set);

/// How a program takes one of the stop signals, where it differs from the default row
/// {number, false, false}: caught unless ignored at the start, and the end by the signal itself.
struct stop_signal {
    int number;
    bool always_caught;     ///< caught even when it was ignored at the start
    bool ends_with_status;  ///< the program ends with its own status after it, not by it
};

/// Installs the handlers of every signal of ending_signal_set, each as its row in `own_rows` says
/// (a table of static storage, which must outlive the program's run) or as the default row.
/// Returns the self-pipe's read end for poll, or -1 when no pipe can be made.
int stop_signals_install(std::span<const stop_signal> own_rows);

/// The stop signal that came first, or 0.
int stop_signal_received();

/// Empties the self-pipe after a poll has seen it readable.
void stop_signals_drain(int wake_fd);

/// The signals whose handlers were installed, for a wait that lets them in only inside it (ppoll).
void stop_signal_set(sigset_t* set);

/// Called last, after the clean-up, with the status the program would end with: returns it when
/// no stop signal came, or the first one's row says ends_with_status; otherwise ends the process
/// by that signal (and returns 128 plus its number should it survive it).
int stop_signals_end(int status);
