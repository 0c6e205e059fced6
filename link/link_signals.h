// How the link is stopped: SIGINT and SIGTERM set a flag and wake the loop's poll through a pipe
// of its own (the self-pipe), so that no signal is missed between a check of the flag and the
// poll, and a write that waits for the device is interrupted too (no SA_RESTART).
#pragma once

/// Installs the two handlers and ignores SIGPIPE (a reply pipe without a reader fails a write
/// with EPIPE instead of ending the link). Returns the self-pipe's read end for poll, or -1.
int link_signals_install();

/// True once SIGINT or SIGTERM has come.
bool link_stop_requested();

/// Empties the self-pipe after poll has reported it.
void link_signals_drain(int wake_fd);
