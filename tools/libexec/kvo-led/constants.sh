# shellcheck shell=bash
# shellcheck disable=SC2034 # read by the scripts that source this file
# What the shell layer shares with the C programs, sourced by the run command (kvo-led-run) and by
# tools/qemu-board: the project's version, project() in CMakeLists.txt, and the default pipes,
# protocol/kvo_protocol.h. The programs have both compiled in; the shell can read neither file
# where it is installed, nor a file configured into a build dir, since scripts/run runs it straight
# from a tree that need not be configured yet. So they are written here once more, and tests fail
# when this file and those two disagree: run_script.constants for the pipes, run_script.command_line
# and install_layout for the version.

kvo_version=1.0.0
default_command_pipe=/tmp/kvoa-hw9.in
default_reply_pipe=/tmp/kvoa-hw9.out
