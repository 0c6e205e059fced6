// The link's side of the two named pipes, opened as the simulator opens them: the paths and the
// command pipe's read end judged, and that end locked, before the wait for a controller, so that
// a pipe the link refuses is reported at once; then the wait for the controller's reader of the
// reply pipe, which a stop signal ends.
#pragma once

#include "link_state.h"

/// Opens both pipes into `state` (command_in, reply_out, and command_keep for a FIFO). Returns 0,
/// or exit_status_no_pipe after saying which pipe cannot be opened and why. A stop signal that
/// ends the wait for a controller returns 0 with a pipe left at -1.
int link_pipes_open(link_state* state);

/// Closes what link_pipes_open left open; the descriptors are -1 afterwards.
void link_pipes_close(link_state* state);
