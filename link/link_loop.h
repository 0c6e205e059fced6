// The link's one loop: a poll over the self-pipe, the command pipe, the device and, while bytes
// wait for them, the reply pipe and standard error. Each byte goes on as soon as its side has
// room, and waits in a small queue otherwise, for a second at most: no write waits, so that a side
// that takes nothing holds up neither the other direction nor a stop; the link's messages and a
// trace on standard error wait in the outlet's room (stderr_outlet.h), not in a write. The board
// is looked for again while it is away.
#pragma once

#include "link_state.h"

/// Runs until a stop signal. Returns 0, or 1 when poll itself fails.
int link_run(link_state* state);
