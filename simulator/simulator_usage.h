// What `simulator --help` says.
#pragma once

#include "pipe_command_line.h"

/// The simulator's two pipes in the order its command line takes them, with their defaults.
extern const program_usage simulator_usage;
