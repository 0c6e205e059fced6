// Listeners of a test's own on 127.0.0.1, for servers that the tests play: one on a free port, one
// on a UNIX socket, and one that drops every connection's SYN as a firewall does (a black hole on
// this machine).
#pragma once

#include "temp_dir.h"

namespace kvo_test {

// A listening socket on a free port of 127.0.0.1 with `backlog`; its port in `*port`. Throws
// when none can be made.
int listen_on_loopback(int backlog, int* port);

// A listening UNIX socket at `path` (which must not exist) with `backlog`. Throws when it cannot
// be made.
int listen_on_unix_socket(const std::string& path, int backlog);

// A listener whose accept queue is full: a backlog of 0 holds one connection, made here and never
// accepted, and the kernel drops the SYN of every further one, which is then retried until the
// client gives up (ETIMEDOUT).
struct black_hole {
    int port = 0;
    scoped_fd listener;
    scoped_fd held;
    black_hole();
};

}  // namespace kvo_test
