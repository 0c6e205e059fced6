// The line's settings made from a terminal as a login shell leaves it (cooked, echoing, 7 bits
// with parity, both kinds of flow control): every flag that would change a byte is off.
#include "line_settings.h"

#include <gtest/gtest.h>

namespace {

termios cooked_terminal()
{
    termios t{};
    t.c_iflag = BRKINT | ICRNL | INLCR | IGNCR | ISTRIP | INPCK | PARMRK | IXON | IXOFF | IXANY | IMAXBEL;
    t.c_oflag = OPOST | ONLCR | OCRNL;
    t.c_cflag = CS7 | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL;
    t.c_lflag = ICANON | ECHO | ECHOE | ECHOK | ECHONL | ISIG | IEXTEN;
    t.c_cc[VMIN] = 4;
    t.c_cc[VTIME] = 7;
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    return t;
}

TEST(LineRawSettings, LeaveEveryByteAsItIs)
{
    const termios line = line_raw_settings(cooked_terminal(), B115200);
    EXPECT_EQ(line.c_iflag & (BRKINT | ICRNL | INLCR | IGNCR | ISTRIP | PARMRK | IXON | IXOFF | IXANY), 0u);
    EXPECT_EQ(line.c_oflag & OPOST, 0u) << "output processing";
    // ECHOE and ECHOK act in canonical mode only, which is off.
    EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN), 0u);
    EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u) << "parity, two stop bits or RTS/CTS";
    EXPECT_EQ(line.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(line.c_cc[VMIN], 1);
    EXPECT_EQ(line.c_cc[VTIME], 0);
    // What the link has no reason to change stays: dropping DTR at the last close.
    EXPECT_NE(line.c_cflag & HUPCL, 0u);
}

TEST(LineRawSettings, SetTheSpeedBothWays)
{
    for (const speed_t speed : {B9600, B115200, B921600, B4000000}) {
        const termios line = line_raw_settings(cooked_terminal(), speed);
        EXPECT_EQ(cfgetispeed(&line), speed);
        EXPECT_EQ(cfgetospeed(&line), speed);
    }
}

}  // namespace
