// The kvo-link program: joins a board on a serial line to a controller's two named pipes, so
// that the controller drives the real board as it drives the simulator.
#pragma once

/// The whole program. Returns its exit status: 0 after SIGINT or SIGTERM (or --help, --version),
/// 2 for a bad command line, a device that is no terminal or a record file that cannot be made,
/// 100 (exit_status_no_pipe) when a pipe cannot be opened.
int link_main(int argc, char* argv[]);
