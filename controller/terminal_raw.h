// The controller's terminal mode: raw keys in, cooked output kept.
#pragma once

// 0: save the settings of standard input and switch it to raw mode with output processing kept;
// any other value: put the saved settings back.
void set_terminal_raw(int restore);
