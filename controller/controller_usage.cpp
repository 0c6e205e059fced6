/*
 * Holds the data behind the controller's help: its summary, then both pipes in command-line order,
 * reply pipe first.
 */
#include "controller_usage.h"

#include "kvo_protocol.h"

const pipe_program_usage controller_usage{
    "controller",
    "Drives the board's LED from this terminal: keys 1 to 5 blink it, e and s stop it,\n"
    "h says hello, b bye, and q quits.",
    {"REPLY_PIPE", "read, from the board", default_reply_pipe},
    {"COMMAND_PIPE", "written, to the board", default_command_pipe},
};
