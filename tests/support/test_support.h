// Support for the tests and the benchmark: private temp dirs with FIFOs, the real programs started
// on a pseudo-terminal or on pipes, and reads that give up at a deadline so that a hang fails a
// test instead of blocking CI. It uses no test framework: failures of its own system calls throw
// std::runtime_error, everything else is a result the caller checks.
#pragma once

#include "board_side.h"
#include "child_process.h"
#include "device_holder.h"
#include "fifo_io.h"
#include "loopback_listener.h"
#include "no_core_dumps.h"
#include "other_user.h"
#include "own_tmp.h"
#include "pipe_refusal.h"
#include "process_facts.h"
#include "pty_board.h"
#include "ser2net_server.h"
#include "stat_records.h"
#include "status_drawing.h"
#include "temp_dir.h"
#include "terminal_settings.h"
