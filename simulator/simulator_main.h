// The simulator program: plays the board on the far end of the two pipes.
#pragma once

// The whole program: argv[1] is the command pipe (read), argv[2] the reply pipe (write).
// Returns 0 after 'b'; exits with 100 when a pipe cannot be opened.
int simulator_main(int argc, char* argv[]);
