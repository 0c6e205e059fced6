// What one byte from the reply pipe does to the controller's state, for the pipe-reader thread.
#pragma once

#include "shared_data.h"

// Folds `byte` into `data` (the caller holds `shared_data_lock`). Returns true when the byte is one the board
// may send, and it was stored; false when it is outside the reply table and nothing changed.
bool decode_reply_byte(shared_data* data, unsigned char byte);
