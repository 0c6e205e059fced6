// The controller's terminal mode: raw keys in, cooked output kept, and the user's own settings
// back on every way out.
#pragma once

/// 0: save the settings of standard input, switch it to raw mode with output processing kept,
/// and from then on put the saved settings back whenever a signal ends or stops the program
/// (terminal_signals.h). Those signals are left blocked in the calling thread, so that the
/// threads it creates next never take them; take_terminal_signals() then lets it take them.
/// Any other value: leave the signals to their default actions again and put the saved settings
/// back; safe to call twice. Without a terminal on standard input the settings are left alone
/// and no signal is caught.
void set_terminal_raw(int restore);

/// The two switches on their own, for the signal handlers: async-signal-safe, and nothing when
/// no settings were saved.
void terminal_put_back();
void terminal_make_raw_again();
