// port_put and port_take on one end of a socket pair, the test's end playing the server: 0xFF
// doubled for rfc2217:// only, the owed half of a doubled one first, an option asked in the middle
// of the board's bytes answered and taken out, never between the halves of a doubled 0xFF, the
// bytes that came while connecting given first, and the end of the stream; and on a device (a
// pseudo-terminal), what came before the caller listens dropped.
#include "board_port.h"

#include "port_test_bytes.h"
#include "port_test_connection.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using port_test::bytes;
using port_test::hex;

constexpr auto path = board_address_kind::path;
constexpr auto rfc2217 = board_address_kind::rfc2217;
constexpr auto tcp = board_address_kind::tcp;

// A port on one end of a socket pair, the other end the test's.
struct port_pair {
    board_port port;
    int peer = -1;

    explicit port_pair(board_address_kind kind)
    {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
            ADD_FAILURE() << "socketpair: " << errno;
            return;
        }
        port.fd = ends[0];
        port.kind = kind;
        peer = ends[1];
    }
    ~port_pair()
    {
        port_close(&port);
        if (peer >= 0) {
            close(peer);
        }
    }
    port_pair(const port_pair&) = delete;
    port_pair& operator=(const port_pair&) = delete;

    void send_from_peer(const bytes& b) const
    {
        ASSERT_EQ(write(peer, b.data(), b.size()), static_cast<ssize_t>(b.size()));
    }

    // Everything the port has written, waited for up to 2 s while nothing has come yet.
    bytes written_to_peer() const
    {
        bytes got;
        pollfd entry{peer, POLLIN, 0};
        for (int timeout_ms = 2000; poll(&entry, 1, timeout_ms) == 1; timeout_ms = 0) {
            unsigned char chunk[64];
            const ssize_t n = read(peer, chunk, sizeof chunk);
            if (n <= 0) {
                break;
            }
            got.insert(got.end(), chunk, chunk + n);
        }
        return got;
    }

    // Whether the port wrote nothing: a look without waiting.
    bool nothing_written() const
    {
        pollfd entry{peer, POLLIN, 0};
        return poll(&entry, 1, 0) == 0;
    }
};

TEST(BoardPort, PutWritesEachByteAsItsKindCarriesIt)
{
    const struct {
        const char* name;
        board_address_kind kind;
        bool owed;  // the second half of a doubled 0xFF still to go
        unsigned char byte;
        bytes wire;
    } table[] = {
        {"a byte on rfc2217", rfc2217, false, 'h', {'h'}},
        {"0xFF doubled on rfc2217", rfc2217, false, 0xff, {0xff, 0xff}},
        {"the owed half first", rfc2217, true, 'h', {0xff, 'h'}},
        {"the owed half before a doubled one", rfc2217, true, 0xff, {0xff, 0xff, 0xff}},
        {"0xFF alone on tcp", tcp, false, 0xff, {0xff}},
        {"0xFF alone on a device", path, false, 0xff, {0xff}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        port_pair pair(row.kind);
        pair.port.own.escape_owed = row.owed;
        EXPECT_EQ(port_put(&pair.port, row.byte), 1);
        EXPECT_FALSE(pair.port.own.escape_owed);
        EXPECT_EQ(hex(pair.written_to_peer()), hex(row.wire));
    }
}

TEST(BoardPort, PutOnAPortThatHasGoneFails)
{
    port_pair pair(rfc2217);
    close(pair.peer);
    pair.peer = -1;
    // MSG_NOSIGNAL: EPIPE, and no SIGPIPE to end the test.
    EXPECT_EQ(port_put(&pair.port, 'h'), -1);
    EXPECT_EQ(errno, EPIPE);
}

TEST(BoardPort, TakeGivesTheBoardsBytesAndAnswersTheServer)
{
    // The server's WILL ECHO draws DONT ECHO (rfc2217.h); its other commands draw nothing.
    const bytes will_echo = {0xff, 0xfb, 0x01};
    const bytes dont_echo = {0xff, 0xfe, 0x01};
    const bytes modem_state = {0xff, 0xfa, 0x2c, 0x6b, 0x30, 0xff, 0xf0};
    const struct {
        const char* name;
        board_address_kind kind;
        bool owed;
        bytes from_server;
        bytes data;
        bytes answered;
    } table[] = {
        {"a doubled 0xFF as one", rfc2217, false, {'a', 0xff, 0xff, 'b'}, {'a', 0xff, 'b'}, {}},
        {"an option asked between the board's bytes",
         rfc2217,
         false,
         {'a', will_echo[0], will_echo[1], will_echo[2], 'b'},
         {'a', 'b'},
         dont_echo},
        {"the owed half before the answer",
         rfc2217,
         true,
         will_echo,
         {},
         {0xff, dont_echo[0], dont_echo[1], dont_echo[2]}},
        {"a notification taken out unanswered", rfc2217, false, modem_state, {}, {}},
        {"telnet's bytes as they are on tcp", tcp, false, will_echo, will_echo, {}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        port_pair pair(row.kind);
        pair.port.own.escape_owed = row.owed;
        ASSERT_NO_FATAL_FAILURE(pair.send_from_peer(row.from_server));
        unsigned char data[64];
        std::size_t count = 0;
        EXPECT_EQ(port_take(&pair.port, data, sizeof data, &count), static_cast<ssize_t>(row.from_server.size()));
        EXPECT_EQ(hex(bytes(data, data + count)), hex(row.data));
        if (row.answered.empty()) {
            EXPECT_TRUE(pair.nothing_written());
        } else {
            EXPECT_EQ(hex(pair.written_to_peer()), hex(row.answered));
        }
        EXPECT_FALSE(pair.port.own.escape_owed);
    }
}

TEST(BoardPort, TakeGivesTheEarlyBytesFirstThenReads)
{
    port_pair pair(rfc2217);
    const bytes early = {'x', 'y', 'z'};
    std::copy(early.begin(), early.end(), pair.port.own.early);
    pair.port.own.early_length = early.size();
    ASSERT_NO_FATAL_FAILURE(pair.send_from_peer({'a', 0xff, 0xff}));

    // One byte a take, as kvo-check takes them.
    bytes got;
    while (got.size() < 5) {
        unsigned char byte = 0;
        std::size_t count = 0;
        ASSERT_EQ(port_take(&pair.port, &byte, 1, &count), 1) << "after " << hex(got);
        if (count == 1) {
            got.push_back(byte);
        }
    }
    EXPECT_FALSE(port_early_waiting(pair.port));
    EXPECT_EQ(hex(got), hex({'x', 'y', 'z', 'a', 0xff}));
}

TEST(BoardPort, TakeGivesTheEarlyBytesAsRoomAllows)
{
    port_pair pair(tcp);
    pair.port.own.early[0] = 'x';
    pair.port.own.early[1] = 'y';
    pair.port.own.early[2] = 'z';
    pair.port.own.early_length = 3;
    unsigned char data[2];
    std::size_t count = 0;
    EXPECT_EQ(port_take(&pair.port, data, sizeof data, &count), 2);
    EXPECT_EQ(hex(bytes(data, data + count)), hex({'x', 'y'}));
    EXPECT_TRUE(port_early_waiting(pair.port));
    EXPECT_EQ(port_take(&pair.port, data, sizeof data, &count), 1);
    EXPECT_EQ(hex(bytes(data, data + count)), hex({'z'}));
    EXPECT_FALSE(port_early_waiting(pair.port));
}

TEST(BoardPort, TakeAtTheEndOfTheStreamGivesZero)
{
    port_pair pair(rfc2217);
    ASSERT_NO_FATAL_FAILURE(pair.send_from_peer({'a'}));
    close(pair.peer);
    pair.peer = -1;
    unsigned char data[8];
    std::size_t count = 0;
    EXPECT_EQ(port_take(&pair.port, data, sizeof data, &count), 1);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(port_take(&pair.port, data, sizeof data, &count), 0);
    EXPECT_EQ(count, 0u);
}

// How many bytes wait in a device's input once `count` have come, or fewer when 2 s pass first: a
// pseudo-terminal hands the master's bytes to the slave's input a little later.
int waiting_input(int fd, int count)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int waiting = 0;
    while (ioctl(fd, FIONREAD, &waiting) == 0 && waiting < count && std::chrono::steady_clock::now() < deadline) {
        usleep(1000);
    }
    return waiting;
}

// kvo-check drops what a device's line holds from before the check: only that, not what the board
// sends after.
TEST(BoardPort, DropInputThrowsAwayOnlyWhatCameBefore)
{
    const kvo_test::pty_board board = kvo_test::plug_pty_board();
    board_port port;
    port_opening opening;
    ASSERT_EQ(port_open(port_test::address_of(board.slave_path), 115200, B115200, -1, &port, &opening),
              port_open_result::opened)
        << opening.text;
    ASSERT_EQ(write(board.master.fd, "old", 3), 3);
    ASSERT_EQ(waiting_input(port.fd, 3), 3);
    port_drop_input(port);
    EXPECT_EQ(waiting_input(port.fd, 0), 0);

    ASSERT_EQ(write(board.master.fd, "new", 3), 3);
    ASSERT_EQ(waiting_input(port.fd, 3), 3);
    unsigned char data[8];
    std::size_t count = 0;
    EXPECT_EQ(port_take(&port, data, sizeof data, &count), 3);
    EXPECT_EQ(std::string(data, data + count), "new");
    port_close(&port);
}

TEST(BoardPort, CloseClosesOnceAndAnErrorNameFallsBack)
{
    port_pair pair(tcp);
    EXPECT_STREQ(port_error_name(pair.port, "hang-up"), "hang-up");
    const int fd = pair.port.fd;
    port_close(&pair.port);
    EXPECT_EQ(pair.port.fd, -1);
    EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "still open";
    port_close(&pair.port);
    EXPECT_EQ(pair.port.fd, -1);
}

// A port that another has for now, told from one that will not come by waiting: only a device
// held and ser2net's two words for a port in use.
TEST(BoardPort, APortInUseIsToldFromOneThatIsRefused)
{
    const auto opening_of = [](port_open_result result, device_fault fault, const char* text) {
        port_opening opening;
        opening.result = result;
        opening.refusal.fault = fault;
        snprintf(opening.text, sizeof opening.text, "%s", text);
        return opening;
    };
    const struct {
        port_opening opening;
        bool in_use;
    } table[] = {
        {opening_of(port_open_result::refused, device_fault::held, ""), true},
        {opening_of(port_open_result::server_said, device_fault::none, "Port already in use"), true},
        {opening_of(port_open_result::server_said, device_fault::none, "Port's device already in use"), true},
        {opening_of(port_open_result::server_said, device_fault::none, "Device open failure: No such file"), false},
        {opening_of(port_open_result::server_said, device_fault::none, "Port already in use, forever"), false},
        {opening_of(port_open_result::refused, device_fault::session_terminal, ""), false},
        {opening_of(port_open_result::refused, device_fault::not_terminal, ""), false},
        {opening_of(port_open_result::not_negotiated, device_fault::none, "Port already in use"), false},
        {opening_of(port_open_result::absent, device_fault::none, "ECONNREFUSED"), false},
        {opening_of(port_open_result::failed, device_fault::none, ""), false},
        {opening_of(port_open_result::opened, device_fault::none, ""), false},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(std::string(row.opening.text) + " " + std::to_string(static_cast<int>(row.opening.result)));
        EXPECT_EQ(port_in_use(row.opening), row.in_use);
    }
}

}  // namespace
