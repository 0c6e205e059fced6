// What `controller --help` says.
#pragma once

#include "pipe_command_line.h"

/// The controller's two pipes in the order its command line takes them, with their defaults.
extern const program_usage controller_usage;
