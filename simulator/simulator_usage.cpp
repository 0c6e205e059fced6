/*
 * Holds the help data; its default paths are the same constants main falls back on without
 * arguments.
 */
#include "simulator_usage.h"

#include "kvo_protocol.h"

const pipe_program_usage simulator_usage{
    "simulator",
    "Plays the board at the far end of the controller's two pipes, and ends on the command b.",
    {"COMMAND_PIPE", "read, from the controller", default_command_pipe},
    {"REPLY_PIPE", "written, to the controller", default_reply_pipe},
};
