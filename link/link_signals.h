// How the link is stopped: SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM and SIGPIPE
// set a flag and wake the loop's poll through a pipe of its own (the self-pipe), so that no signal
// is missed between a check of the flag and the poll. Every one of them ends the link in order:
// the line's settings back, the trace and the waveform complete. No write of the loop waits, so
// nothing holds the stop up.
//
// SIGINT and SIGTERM are the documented ways to stop it and end it with status 0. The others end
// it as they end any program, after the same clean-up: the handler's disposition is set back to
// the default and the signal raised again, so that the parent sees which one it was (a shell
// shows 128 plus its number). One of these that was ignored when the link started (SIGHUP under
// nohup) stays ignored.
//
// SIGPIPE is also what the kernel sends the link for its own write into a reply pipe that has no
// reader, and that must not end it: the next controller may come. Such a one names the link itself
// as its sender (SI_USER, with the link's pid) and is delivered as that write returns, before
// anything could merge with it; the handler lets it pass, and the write fails with EPIPE, which
// the loop takes as a byte nobody reads. A SIGPIPE sent by another process is a stop. Blocking
// SIGPIPE around the writes instead would leave a pending one of the link's own, with which one
// from outside merges unseen (a blocked signal is pending at most once).
#pragma once

#include <csignal>

/// The signals that stop the link, for a wait that lets them in only inside it (ppoll).
void link_stop_signal_set(sigset_t* set);

/// Installs the handlers. Returns the self-pipe's read end for poll, or -1.
int link_signals_install();

/// True once a stop signal has come.
bool link_stop_requested();

/// Empties the self-pipe after poll has reported it.
void link_signals_drain(int wake_fd);

/// Called last, after the clean-up, with the status the link would end with: when a stop signal
/// other than SIGINT or SIGTERM ended it, ends the process by that signal; otherwise returns
/// `status`.
int link_signals_end(int status);
