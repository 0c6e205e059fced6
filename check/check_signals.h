// How the check is stopped: SIGINT, SIGTERM and SIGHUP note the signal and wake every wait through
// a pipe of the check's own (the self-pipe), so that none is missed between a look and a poll.
// The check then puts the line back, reports what ran, and ends by the same signal.
#pragma once

/// Installs the handlers (without SA_RESTART). Returns the self-pipe's read end for poll, or -1.
int check_signals_install();

/// The stop signal that came first, or 0.
int check_stop_signal();

/// Called last, after the report: when a stop signal came, ends the process by it (its default
/// disposition back, the signal raised again). Returns otherwise.
void check_signals_end();
