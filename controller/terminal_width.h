// The width of the terminal the status line is drawn on, read at the first look and again after
// every SIGWINCH, so that a narrow or narrowed terminal gets a line cut to fit.
//
//   terminal_width_watch()  catches SIGWINCH and blocks it in the calling thread: main, before it
//                           creates the threads, so that no poll or sleep of theirs is cut short
//   take_width_signal()     lets the calling thread take it: main, once the threads run
//   terminal_columns()      the width, and whether a resize came since the last look, for the
//                           output thread alone
//
// The handler only notes the change; the output thread reads the new size at its next drawing.
#pragma once

/// Catches SIGWINCH (SA_RESTART) with a handler that notes a new size, and blocks it in the
/// calling thread, so that the threads created next never take it.
void terminal_width_watch();

/// Unblocks SIGWINCH in the calling thread.
void take_width_signal();

/// The columns of the terminal on standard output, read with TIOCGWINSZ at the first call and
/// after each SIGWINCH; 0 when standard output is no terminal or the terminal tells no size.
/// `*resized` is true when this call read the size again after a SIGWINCH (never at the first
/// call, nor without a size): the terminal may have reflowed what was drawn before. Called by one
/// thread only.
int terminal_columns(bool* resized);
