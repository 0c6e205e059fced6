// How a host program is stopped by a signal: each signal of the program's own table notes itself
// and wakes the program's waits through a pipe of its own (the self-pipe), so that none is missed
// between a look at the note and a wait. The program then puts everything back (a line's settings,
// its records, its report) and ends through stop_signals_end: with its own status after a signal
// its table says so of, or by the signal itself, raised again with its default disposition back,
// so that the parent sees which one it was (a shell shows 128 plus its number).
//
// A signal that the table does not always catch, and that was ignored when the program started
// (SIGHUP under nohup), stays ignored. The handlers run one at a time, without SA_RESTART: a wait
// that a stop cuts short is not resumed.
//
// SIGPIPE in a table stops the program only when another process sends it. The kernel sends it
// too for the program's own write into a pipe that has no reader, and that must not stop it: such
// a one names the program itself as its sender (SI_USER, with its pid) and is delivered as that
// write returns, before anything could merge with it; the handler lets it pass, and the write
// fails with EPIPE. Blocking SIGPIPE around the writes instead would leave a pending one of the
// program's own, with which one from outside merges unseen (a blocked signal is pending at most
// once).
#pragma once

#include <csignal>
#include <span>

/// One signal that stops a program, and how the program then ends.
struct stop_signal {
    int number;
    bool always_caught;     ///< caught even when it was ignored at the start
    bool ends_with_status;  ///< the program ends with its own status after it, not by it
};

/// Installs the handlers of `signals`, which must outlive the program's run (a table of static
/// storage). Returns the self-pipe's read end for poll, or -1 when no pipe can be made.
int stop_signals_install(std::span<const stop_signal> signals);

/// The stop signal that came first, or 0.
int stop_signal_received();

/// Empties the self-pipe after a poll has seen it readable.
void stop_signals_drain(int wake_fd);

/// The installed table's signals, for a wait that lets them in only inside it (ppoll).
void stop_signal_set(sigset_t* set);

/// Called last, after the clean-up, with the status the program would end with: returns it when
/// no stop signal came, or the first one's row says ends_with_status; otherwise ends the process
/// by that signal (and returns 128 plus its number should it survive it).
int stop_signals_end(int status);
