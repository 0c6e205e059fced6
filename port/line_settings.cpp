#include "line_settings.h"

termios line_raw_settings(const termios& before, speed_t speed)
{
    termios line = before;
    // No canonical mode, no echo, no signals, no CR/LF mapping, no output processing, 8 bits,
    // no parity.
    cfmakeraw(&line);
    line.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    line.c_cflag |= CS8 | CLOCAL | CREAD;
    // cfmakeraw clears IXON only: with IXOFF the line would send 0x13 itself, with IXANY any
    // byte would restart it. 0x11 and 0x13 are bytes like any other.
    line.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    line.c_cc[VMIN] = 1;
    line.c_cc[VTIME] = 0;
    cfsetispeed(&line, speed);
    cfsetospeed(&line, speed);
    return line;
}

int line_set(int fd, speed_t speed, termios* saved)
{
    if (tcgetattr(fd, saved) != 0) {
        return -1;
    }
    const termios line = line_raw_settings(*saved, speed);
    return tcsetattr(fd, TCSANOW, &line);
}

int line_restore(int fd, const termios* saved)
{
    return tcsetattr(fd, TCSANOW, saved);
}
