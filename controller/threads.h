// The controller's four threads, each under one name: the function below, its row in main's
// thread table ("Keyboard", "Output", "Input", "Alarm") and its exit message on stderr ("Exit
// keyboard thread", "Exit output thread", "Exit in_pipe thread", "Exit alarm thread"). Each takes
// the address of the one shared_data record and returns the address of its own static exit
// value, never a null pointer.
#pragma once

#include <pthread.h>

/// Row "Keyboard": reads the keys and writes each command key into the command pipe; ends on `q`,
/// at the end of input (also the one end_keyboard_thread makes) or at the next key after a failed
/// send, and sets quit. Its exit value is
/// 1 after a failed send, 0 otherwise.
void* keyboard_thread(void* arg);

/// Ends the keyboard thread `thread` while it waits for a key, as the end of input ends it
/// ("set quit" and its exit message), and joins it, its exit value in `*result`: for main, when
/// another thread could not be created. Returns what pthread_join returns.
int end_keyboard_thread(pthread_t thread, void** result);

/// Row "Output": draws the status line (status_line.h), cut to the terminal's width
/// (terminal_width.h), at start and after every wake-up on shared_data_changed; the only thread
/// that waits on it.
void* output_thread(void* arg);

/// The pipe-reader thread, row "Input" and "in_pipe" in its exit message (both fixed by the manual
/// and the tests): reads the reply pipe, folds each byte into the record (reply_decoding.h) and
/// broadcasts; sets quit when it ends.
void* pipe_reader_thread(void* arg);

/// Row "Alarm": every five seconds turns the LED-on events counted into the period estimate
/// (period_estimate.h) and broadcasts.
void* alarm_thread(void* arg);
