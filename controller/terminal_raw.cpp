#include "terminal_raw.h"

#include <termios.h>
#include <unistd.h>

namespace {
termios working_settings;
termios saved_settings;
}  // namespace

void set_terminal_raw(int restore)
{
    tcgetattr(STDIN_FILENO, &working_settings);
    if (restore != 0) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
        return;
    }
    saved_settings = working_settings;
    cfmakeraw(&working_settings);
    // Keep output processing so that "\n" still starts the next message at the left margin.
    working_settings.c_oflag |= OPOST;
    tcsetattr(STDIN_FILENO, TCSANOW, &working_settings);
}
