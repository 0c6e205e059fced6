// What `controller --help` says.
#pragma once

#include "program_info.h"

/// The controller's two pipes in the order its command line takes them, with their defaults.
extern const pipe_program_usage controller_usage;
