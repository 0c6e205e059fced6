// Standard input, output and error that a program was started without (`prog <&- >&-`): the next
// open would land on them, so a pipe end would become the program's standard output, and its text
// would go down the pipe as if it were protocol bytes, or its standard input, read as keys.
#pragma once

/// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no later open lands
/// there: the program then reads end of input and writes into nothing. Called before the program
/// opens anything. Returns 0, or -1 when /dev/null could not be opened where one was missing.
int open_standard_descriptors();
