// The short name of an errno value, as the messages and the trace name why a board has gone or
// is not there.
#pragma once

/// "EIO" for EIO; "error" for a value without a name.
const char* error_name(int error);
