// The signals that end or stop the controller from outside. The terminal is raw while it runs, so
// they are caught: each handler puts the user's settings back first and then lets the signal do
// what it always does, so that the shell sees the program killed (or stopped) by that signal.
//
// SIGTERM, SIGHUP, SIGINT, SIGQUIT: settings back, default action, the signal raised again.
// SIGTSTP: settings back, default action, raised again and let in within the handler: the
// program stops there with a cooked terminal. Once it runs on, after SIGCONT or at once when the
// kernel discards the stop (it does for a process of an orphaned process group: a session of its
// own, as under setsid or as the command of a tmux pane), the handler catches TSTP again and
// makes the terminal raw again when the program is in the foreground of its terminal.
// SIGCONT: raw again, in the foreground, after any stop; in the background its first read stops
// it with SIGTTIN, and the SIGCONT of `fg` makes it raw. After a SIGTSTP in the foreground the
// terminal is raw already, and made raw twice does no harm.
//
// In raw mode the terminal sends no signal for Ctrl-C or Ctrl-Z: those are keys, and `q` stays
// the way out. The handlers are process-wide and async-signal-safe, and each runs with every
// other signal blocked. Only main takes these signals: the four threads are created with them blocked,
// so that no read, poll or sleep of theirs is ever cut short by one, and main waits in joins,
// which a handler does not disturb. A signal that was ignored when the program started (nohup, a
// background job of a shell without job control) stays ignored.
#pragma once

#include <csignal>

/// The signals below, for blocking them around a change of mode.
void terminal_signal_set(sigset_t* set);

/// Blocks the signals in the calling thread, remembering its mask for take_terminal_signals.
void hold_terminal_signals();

/// Gives the calling thread back the mask that hold_terminal_signals found: called by main once
/// it has created the threads, so that it is the one thread that takes the signals.
void take_terminal_signals();

/// Installs the handlers. Called with the terminal raw and before the threads start.
void catch_terminal_signals();

/// The dispositions found by catch_terminal_signals again. Called with the signals blocked.
void release_terminal_signals();
