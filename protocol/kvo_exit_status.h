// Every exit status of the system's programs, said once. controller, simulator, kvo-link and kvo-check
// return these; the run command (tools/kvo-led-run, a shell script) exits with the numbers written
// here, this header being their reference. Each program also ends with 0 when it ended in order or
// printed its usage or version, and a program ended by a signal ends by that signal, or, as the
// run command does, with 128 plus the signal's number: what a shell shows for either.
// Freestanding (no library header), as kvo_protocol.h is.
#pragma once

/// controller, simulator, kvo-link: a pipe could not be opened, or was refused. The run command
/// passes it on from the controller it started.
constexpr int exit_status_no_pipe = 100;

/// controller: a command key could not be sent (the board had gone or took no byte in time); the
/// keyboard thread's exit value, which ends the program at the next key.
constexpr int exit_status_send_failed = 1;

/// controller: a thread could not be created; the threads that were are ended as `q` ends them.
constexpr int exit_status_no_thread = 1;

/// kvo-link: a bad command line, a device that is refused at the start or cannot be opened, a
/// trace or waveform file that cannot be made. kvo-check: the same, its report files for the
/// trace, and a refused pipe. The run command: a command line not understood.
constexpr int exit_status_usage = 2;

/// kvo-link: ended in order, but a failed write cut the trace or the waveform short.
constexpr int exit_status_record_cut = 1;

/// kvo-link: poll itself failed.
constexpr int exit_status_poll_failed = 1;

/// The run command: a path refused, a program or qemu-board missing, or tmux could not make its
/// pane or session. Otherwise it ends with the controller's own exit status, or with the board's
/// when the board ended with an error and the controller with it (kvo-link's 2 for a device it
/// refuses).
constexpr int exit_status_run_refused = 1;

/// kvo-check: a rule failed (those after a board gone silent did not run), or a report file was
/// cut short.
constexpr int exit_status_rule_failed = 1;

/// kvo-check: no board answered on the pipe or the device within 5 s of the first command.
constexpr int exit_status_no_board = 3;
