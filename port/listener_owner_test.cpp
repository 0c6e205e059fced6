// The owner of a connection's other end: the lines of /proc/net/tcp and tcp6 as the kernel writes
// them, a row per shape; and a real connection on 127.0.0.1, whose server's socket is found and is
// this user's.
#include "listener_owner.h"

#include "loopback_listener.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Builds the expected end through tcp_end_of, so the table test also checks that a parsed row
// equals what a socket address gives. A colon in `address` picks IPv6; `port` is in host order and
// is swapped here because tcp_end_of swaps it back.
tcp_end end_of(const char* address, unsigned port)
{
    sockaddr_storage storage{};
    if (strchr(address, ':') != nullptr) {
        auto& in6 = reinterpret_cast<sockaddr_in6&>(storage);
        in6.sin6_family = AF_INET6;
        inet_pton(AF_INET6, address, &in6.sin6_addr);
        in6.sin6_port = htons(static_cast<std::uint16_t>(port));
    } else {
        auto& in = reinterpret_cast<sockaddr_in&>(storage);
        in.sin_family = AF_INET;
        inet_pton(AF_INET, address, &in.sin_addr);
        in.sin_port = htons(static_cast<std::uint16_t>(port));
    }
    tcp_end end;
    // EXPECT and not ASSERT, since an ASSERT returns without a value and so cannot stand in a
    // function that returns one.
    EXPECT_TRUE(tcp_end_of(storage, &end));
    return end;
}

// same_end does the same in listener_owner.cpp, but its unnamed namespace keeps it out of reach
// here.
bool same(const tcp_end& a, const tcp_end& b)
{
    return a.port == b.port && a.address == b.address;
}

// Rows that parse check the values, the others one reason each for refusal. In the local address
// row, 0B02A8C0 is held as C0 A8 02 0B, which is 192.168.2.11. The row cut short has six words
// where eight are needed, and the one without a slot begins with a word that does not end in a
// colon.
TEST(ListenerOwner, LinesOfTheTables)
{
    // The words of memory in the tables are little-endian here, as on every machine the project
    // builds for; on another the addresses' hex would read the other way round.
    const struct {
        const char* what;
        const char* line;
        // When false, the ends and the uid of the row are placeholders that the loop does not
        // compare.
        bool parsed;
        tcp_end local;
        tcp_end remote;
        uid_t uid;
    } cases[] = {
        {"an IPv4 connection",
         "   3: 0100007F:1022 0100007F:D2C4 01 00000000:00000000 00:00000000 00000000 65534        0 4711 1 "
         "0000000000000000 20 4 30 10 -1",
         true, end_of("127.0.0.1", 0x1022), end_of("127.0.0.1", 0xD2C4), 65534},
        {"an IPv4 listener", "   0: 00000000:0FA0 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0 0 1",
         true, end_of("0.0.0.0", 4000), end_of("0.0.0.0", 0), 0},
        {"a local address", "  12: 0B02A8C0:1022 0B02A8C0:9C40 01 00000000:00000000 00:00000000 00000000  1000 0 2",
         true, end_of("192.168.2.11", 0x1022), end_of("192.168.2.11", 0x9C40), 1000},
        {"an IPv6 connection",
         "   1: 00000000000000000000000001000000:1022 00000000000000000000000001000000:B1E2 01 "
         "00000000:00000000 00:00000000 00000000  1001        0 99 1",
         true, end_of("::1", 0x1022), end_of("::1", 0xB1E2), 1001},
        {"IPv4 on a dual-stack socket",
         "   2: 0000000000000000FFFF00000100007F:1022 0000000000000000FFFF00000100007F:B1E2 01 "
         "00000000:00000000 00:00000000 00000000   105        0 98 1",
         true, end_of("127.0.0.1", 0x1022), end_of("127.0.0.1", 0xB1E2), 105},
        {"the heading",
         "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode", false,
         {}, {}, 0},
        {"cut short", "   3: 0100007F:1022 0100007F:D2C4 01 00000000:00000000 00:00000000", false, {}, {}, 0},
        {"an address of 6 digits", "   3: 00007F:1022 0100007F:D2C4 01 00000000:00000000 00:00000000 00000000 0 0",
         false, {}, {}, 0},
        {"a port past 65535", "   3: 0100007F:10220 0100007F:D2C4 01 0:0 00:0 0 0 0", false, {}, {}, 0},
        {"a uid that is no number", "   3: 0100007F:1022 0100007F:D2C4 01 0:0 00:0 0 root 0", false, {}, {}, 0},
        {"no slot", "0100007F:1022 0100007F:D2C4 01 0:0 00:0 0 0 0 0", false, {}, {}, 0},
    };
    for (const auto& c : cases) {
        tcp_end local;
        tcp_end remote;
        // No row expects 12345, so a parser that returned true without setting the uid would be
        // caught.
        uid_t uid = 12345;
        // An ASSERT, so the first row with the wrong result ends the test and the rows after it
        // are not run.
        ASSERT_EQ(parse_tcp_line(c.line, strlen(c.line), &local, &remote, &uid), c.parsed) << c.what;
        if (c.parsed) {
            EXPECT_TRUE(same(local, c.local)) << c.what;
            EXPECT_TRUE(same(remote, c.remote)) << c.what;
            EXPECT_EQ(uid, c.uid) << c.what;
        }
    }
}

// The last two lines tell a missing match from a special user: another ordinary uid is refused,
// and a root user accepts root's peer but not 65534's.
TEST(ListenerOwner, TheUsersOwnAndRootsAreTrusted)
{
    EXPECT_TRUE(peer_owner_trusted(1000, 1000));
    EXPECT_TRUE(peer_owner_trusted(0, 1000));
    EXPECT_TRUE(peer_owner_trusted(0, 0));
    EXPECT_FALSE(peer_owner_trusted(1001, 1000));
    EXPECT_FALSE(peer_owner_trusted(65534, 0));
}

// A listener of the test's own: its accepted socket is found, and is this user's.
TEST(ListenerOwner, AConnectionOnTheLoopbackIsFoundAsTheUsers)
{
    int port = 0;
    const kvo_test::scoped_fd listener(kvo_test::listen_on_loopback(4, &port));
    // The test calls no accept: the kernel completes the handshake for a listening socket by
    // itself, and the server's side is in the table from then on.
    const kvo_test::scoped_fd client(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Without a connection getpeername would fail and the result below would be `unknown`, so the
    // test stops here and shows the errno.
    ASSERT_EQ(connect(client.fd, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0) << strerror(errno);
    uid_t owner = 12345;
    ASSERT_EQ(connection_peer_owner(client.fd, &owner), peer_owner::found);
    EXPECT_EQ(owner, geteuid());
}

// The same on ::1, where the server's socket is in /proc/net/tcp6, and for IPv4 taken by a
// dual-stack listener, which shows it there as ::ffff:127.0.0.1.
TEST(ListenerOwner, AConnectionThroughIpv6IsFoundAsTheUsers)
{
    // Both rows use an IPv6 listener; they differ in the address it is bound to and in the
    // client's family.
    const struct {
        const char* what;
        bool dual_stack;  // the listener on ::, the client on 127.0.0.1
    } cases[] = {{"on ::1", false}, {"IPv4 on a dual-stack listener", true}};
    for (const auto& c : cases) {
        // Names the row in each failure message below, which otherwise would not say which of the
        // two it came from.
        SCOPED_TRACE(c.what);
        const kvo_test::scoped_fd listener(socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
        // The port stays 0, so the kernel picks a free one at bind; getsockname then writes it
        // into `at`, from where the client takes it.
        sockaddr_in6 at{};
        at.sin6_family = AF_INET6;
        at.sin6_addr = c.dual_stack ? in6addr_any : in6addr_loopback;
        const int off = 0;
        // The system's default may be IPv6 only, and then a listener on :: would refuse the IPv4
        // client. The option has to be set before bind.
        setsockopt(listener.fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        socklen_t length = sizeof at;
        // A machine without IPv6 skips the test instead of failing it. A failed socket call ends
        // here too, because bind then fails on the descriptor -1. The skip leaves the whole test,
        // not just this row.
        if (bind(listener.fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 || listen(listener.fd, 4) != 0 ||
            getsockname(listener.fd, reinterpret_cast<sockaddr*>(&at), &length) != 0) {
            GTEST_SKIP() << "no IPv6 here: " << strerror(errno);
        }
        const kvo_test::scoped_fd client(socket(c.dual_stack ? AF_INET : AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
        int connected = -1;
        if (c.dual_stack) {
            sockaddr_in to{};
            to.sin_family = AF_INET;
            // Already in network order as getsockname gave it, so there is no htons here.
            to.sin_port = at.sin6_port;
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            connected = connect(client.fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        } else {
            // `at` holds ::1 and the chosen port by now, so it serves as the destination
            // unchanged.
            connected = connect(client.fd, reinterpret_cast<const sockaddr*>(&at), sizeof at);
        }
        ASSERT_EQ(connected, 0) << strerror(errno);
        uid_t owner = 12345;
        // For the dual-stack row the client's ends are plain IPv4 while the server's row is in
        // tcp6. /proc/net/tcp is read first and holds the client's own row, which the crosswise
        // comparison passes over, so the search goes on to the second table.
        ASSERT_EQ(connection_peer_owner(client.fd, &owner), peer_owner::found);
        EXPECT_EQ(owner, geteuid());
    }
}

}  // namespace
