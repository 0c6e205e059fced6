// The link's one loop: a poll over the self-pipe, the command pipe and the device, each byte
// passed on as soon as it comes, and the board looked for again while it is away.
#pragma once

#include "link_state.h"

/// Runs until SIGINT or SIGTERM. Returns 0, or 1 when poll itself fails.
int link_run(link_state* state);
