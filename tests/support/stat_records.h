// Stat records made up for the tests of the pure verdicts on what an open reached (pipe ends,
// output files, devices), and the users they are owned by. A verdict reads only the record and the
// user it is asked for, so none of it needs to exist on the machine.
#pragma once

#include "other_user.h"

#include <sys/stat.h>
#include <sys/types.h>

namespace kvo_test {

/// The user a verdict is asked for: made up, and not the one who runs the tests. Another user is
/// other_user.
constexpr uid_t own_user = 1000;
constexpr uid_t root_user = 0;

/// A record of `mode` (type and permission bits) owned by `owner`, on device `device` at inode
/// `inode`; every other field 0.
inline struct stat stat_of(mode_t mode, uid_t owner, dev_t device = 7, ino_t inode = 42)
{
    struct stat info {};
    info.st_mode = mode;
    info.st_uid = owner;
    info.st_dev = device;
    info.st_ino = inode;
    return info;
}

}  // namespace kvo_test
