/*
 * Opens a pseudo-terminal pair and hands out both ends with the slave's path.
 */
#include "pty_board.h"

#include <stdexcept>

#include <fcntl.h>
#include <pty.h>

namespace kvo_test {

pty_board plug_pty_board()
{
    int master = -1;
    int slave = -1;
    char name[256];
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        throw std::runtime_error("openpty failed");
    }
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    // Only the master is made non-blocking; the slave's own flags stay as they are, so reads there
    // can still wait.
    fcntl(master, F_SETFL, O_NONBLOCK);
    pty_board board;
    board.master = scoped_fd(master);
    board.slave = scoped_fd(slave);
    board.slave_path = name;
    return board;
}

}  // namespace kvo_test
