// The controller program: opens the pipes, runs the four threads, undoes its set-up.
#pragma once

// The whole program: argv[1] is the reply pipe (read), argv[2] the command pipe (write).
// Returns the exit status, 0 after an orderly end; exits with 100 when a pipe cannot be opened.
int controller_main(int argc, char* argv[]);
