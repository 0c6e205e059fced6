/*
 * Opens the board's two pipe ends and drains pending command bytes.
 */
#include "board_side.h"

#include "fifo_io.h"

#include <unistd.h>

namespace kvo_test {

bool board_side::connect(milliseconds deadline)
{
    commands = scoped_fd(open_fifo_read(command));
    replies = scoped_fd(open_fifo_write(reply, deadline));
    return replies.fd >= 0;
}

std::string board_side::unread_commands()
{
    std::string bytes;
    char buffer[256];
    // The descriptor is non-blocking, so an empty pipe ends the loop with -1, or 0 without a
    // writer.
    for (ssize_t n = read(commands.fd, buffer, sizeof buffer); n > 0; n = read(commands.fd, buffer, sizeof buffer)) {
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

}  // namespace kvo_test
