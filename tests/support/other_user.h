// Another user of the machine, played by the tests: nobody, through setpriv (util-linux), so that
// what she does in a shared directory races a program of the test's user as it would on a real
// machine.
#pragma once

#include "child_process.h"

#include <string>
#include <vector>

#include <sys/types.h>

namespace kvo_test {

// The user the tests play: nobody.
constexpr uid_t other_user = 65534;

// Why no program can be started as other_user here (not root, or no setpriv), or "" when one can.
// A test that needs one skips with this reason.
std::string other_user_refusal();

// Starts `args` (a program and its arguments) as other_user, her group alone, with its standard
// streams on pipes, as spawn_with_pipes does.
child_process spawn_as_other_user(const std::vector<std::string>& args);

// A listener on a free port of 127.0.0.1 whose socket is other_user's, as a server of hers would
// be: made by a child of the test's that has become her and holds it until it is ended, never
// accepting (the kernel completes the connections for it). Given a `socket_path` (in a directory
// she may write, shared_directory), a UNIX socket there instead, mode 777 so that anyone may
// connect. Needs root (other_user_refusal); throws when it cannot be made.
struct other_users_listener {
    child_process holder;
    int port = 0;  // 0 for a UNIX socket
};
other_users_listener listen_as_other_user(const std::string& socket_path = "");

// A directory that other_user may write in, as /tmp is (mode 1777): "shared" in `dir`, whose own
// mode is opened to let her through. Returns its path.
std::string shared_directory(const temp_dir& dir);

}  // namespace kvo_test
