/*
 * Reads terminal settings, from a given descriptor or from a throwaway pseudo-terminal, and lists
 * in text how two sets differ.
 */
#include "terminal_settings.h"

#include "support_internal.h"

#include <sstream>

#include <pty.h>
#include <unistd.h>

namespace kvo_test {

termios terminal_settings(int fd)
{
    termios settings{};
    if (tcgetattr(fd, &settings) != 0) {
        detail::fail("tcgetattr");
    }
    return settings;
}

termios new_pty_settings()
{
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        detail::fail("openpty");
    }
    termios settings{};
    const int got = tcgetattr(slave, &settings);
    // Both ends are closed before the result is checked, so a throw leaks neither.
    close(slave);
    close(master);
    if (got != 0) {
        detail::fail("tcgetattr");
    }
    return settings;
}

std::string terminal_settings_difference(const termios& expected, const termios& actual)
{
    std::ostringstream difference;
    const auto flags = [&](const char* name, tcflag_t want, tcflag_t got) {
        if (want != got) {
            // std::oct stays in force on the stream, so std::dec restores decimal for the c_cc
            // indexes; values 10 and 2 read "12 -> 2".
            difference << name << " " << std::oct << want << " -> " << got << std::dec << "; ";
        }
    };
    flags("c_iflag", expected.c_iflag, actual.c_iflag);
    flags("c_oflag", expected.c_oflag, actual.c_oflag);
    flags("c_cflag", expected.c_cflag, actual.c_cflag);
    flags("c_lflag", expected.c_lflag, actual.c_lflag);
    for (std::size_t i = 0; i < NCCS; ++i) {
        if (expected.c_cc[i] != actual.c_cc[i]) {
            // cc_t is a character type, which the stream would print as a character without the
            // int.
            difference << "c_cc[" << i << "] " << int{expected.c_cc[i]} << " -> " << int{actual.c_cc[i]} << "; ";
        }
    }
    if (cfgetispeed(&expected) != cfgetispeed(&actual) || cfgetospeed(&expected) != cfgetospeed(&actual)) {
        difference << "speed; ";
    }
    return difference.str();
}

}  // namespace kvo_test
