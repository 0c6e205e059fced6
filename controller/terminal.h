// The controller's terminal: raw keys in while it runs, cooked output kept, and the user's own
// settings back on every way out.
//
//   terminal_enter_raw()     saves the settings of standard input, makes it raw (output processing
//                            kept) and catches the signals that end or stop the program, which are
//                            left blocked in the calling thread
//   take_terminal_signals()  lets the calling thread take those signals: main, once it has
//                            created the threads
//   terminal_restore()       leaves the signals to their own actions again and puts the saved
//                            settings back; safe to call twice, and called at exit as well
//
// The signals: every one whose default action ends the program from outside (host's
// ending_signals and the real-time ones: SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGALRM, ...),
// SIGTSTP and SIGCONT. The terminal is raw while the program runs, so they are caught: each handler
// puts the user's settings back first and then lets the signal do what it always does, so that
// the shell sees the program killed (or stopped) by that signal.
//
// The ending ones: settings back, default action, the signal raised again.
// SIGTSTP: settings back, default action, raised again and let in within the handler: the
// program stops there with a cooked terminal. Once it runs on, after SIGCONT or at once when the
// kernel discards the stop (it does for a process of an orphaned process group: a session of its
// own, as under setsid or as the command of a tmux pane), the handler catches TSTP again and
// makes the terminal raw again when the program is in the foreground of its terminal, or when the
// terminal is not its controlling terminal at all (then no shell's job can have it meanwhile).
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

/// Saves the settings of the terminal on standard input, switches it to raw mode with output
/// processing kept, and from then on puts the saved settings back whenever a signal ends or stops
/// the program. Those signals are left blocked in the calling thread, so that the threads it
/// creates next never take them; take_terminal_signals() then lets it take them. Registers
/// terminal_restore() with atexit, once. Returns 0 with the terminal raw; -1 (errno set) when
/// standard input is no terminal, and then the settings are left alone and no signal is caught,
/// or when the raw settings could not be set, and then the signals are caught all the same.
int terminal_enter_raw();

/// Gives the calling thread back the signal mask that terminal_enter_raw() found: called by main
/// once it has created the threads, so that it is the one thread that takes the signals.
void take_terminal_signals();

/// Leaves the signals to the actions they had before terminal_enter_raw() again and puts the saved
/// settings back; after that, and without saved settings, it does nothing. Returns 0 when the
/// settings are back or there was nothing to put back; -1 (errno set) when tcsetattr failed.
int terminal_restore();
