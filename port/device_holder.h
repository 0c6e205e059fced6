// The process that holds a serial device, as far as the system tells: the lock on the device's
// node in /proc/locks (flock, as serial terminals and kvo-link take it), or else a process that
// has the device open, among those whose descriptors /proc shows this user (its own; all of them
// for root).
#pragma once

#include "device_verdict.h"

#include <sys/stat.h>

/// The first process in /proc for which `matches` (given its directory's name, the pid as text,
/// and `context`) is true, or 0. Processes that /proc hides from this user (hidepid) are not seen.
pid_t first_process(bool (*matches)(const char* pid, void* context), void* context);

/// Fills `refusal->process` and `refusal->program` with the holder of the device whose node is
/// `node` (st_dev and st_ino name the node for the lock, st_rdev the device for an open
/// descriptor); this process is never its own holder. Leaves them 0 and empty when none is found.
void find_device_holder(const struct stat& node, device_refusal* refusal);
