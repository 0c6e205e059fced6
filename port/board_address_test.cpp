// Board addresses, case by case: a path stays a path, a network address is taken apart or refused
// with what is wrong; and which hosts are this machine.
#include "board_address.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// These short names keep each table row to one line. `path` also serves below as the one kind that
// is no network address.
constexpr auto path = board_address_kind::path;
constexpr auto rfc2217 = board_address_kind::rfc2217;
constexpr auto tcp = board_address_kind::tcp;

// Each row is parsed afresh, and `valid` decides which columns are read. An accepted row has its
// host, port and socket path compared and must leave the message empty; a refused row is held to
// its message, and its empty host and port are not looked at.
TEST(BoardAddress, TakenApartOrRefused)
{
    const struct {
        const char* text;
        bool valid;
        board_address_kind kind;
        const char* host;
        const char* port;
        const char* problem;      // part of the message, for a refused one
        const char* socket = "";  // a UNIX socket's path
    } table[] = {
        {"/dev/ttyACM0", true, path, "", "", ""},
        {"/dev/serial/by-id/usb-STMicroelectronics_STM32_STLink_0668FF-if02", true, path, "", "", ""},
        // A relative path that only looks like a scheme is still a path.
        {"rfc2217:/x", true, path, "", "", ""},
        {"RFC2217://127.0.0.1:4000", true, path, "", "", ""},
        {"telnet://127.0.0.1:4000", true, path, "", "", ""},
        {"rfc2217://127.0.0.1:4000", true, rfc2217, "127.0.0.1", "4000", ""},
        {"tcp://127.0.0.1:4001", true, tcp, "127.0.0.1", "4001", ""},
        {"rfc2217://localhost:1", true, rfc2217, "localhost", "1", ""},
        {"tcp://rack-3.lab.example:65535", true, tcp, "rack-3.lab.example", "65535", ""},
        {"rfc2217://[::1]:4000", true, rfc2217, "::1", "4000", ""},
        {"tcp://[fe80::1%eth0]:4000", false, tcp, "", "", "an IPv6 address in brackets"},
        {"rfc2217://127.0.0.1", false, rfc2217, "", "", "a port from 1 to 65535"},
        {"rfc2217://127.0.0.1:", false, rfc2217, "", "", "a port from 1 to 65535"},
        {"rfc2217://127.0.0.1:0", false, rfc2217, "", "", "a port from 1 to 65535"},
        {"rfc2217://127.0.0.1:65536", false, rfc2217, "", "", "a port from 1 to 65535"},
        {"rfc2217://127.0.0.1:04000", false, rfc2217, "", "", "a port from 1 to 65535"},
        {"rfc2217://127.0.0.1:4000/", false, rfc2217, "", "", "a port from 1 to 65535"},
        {"rfc2217://127.0.0.1:40a0", false, rfc2217, "", "", "a port from 1 to 65535"},
        {"tcp://:4000", false, tcp, "", "", "HOST:PORT is wanted after tcp://"},
        {"tcp://", false, tcp, "", "", "HOST:PORT is wanted"},
        {"tcp://a b:4000", false, tcp, "", "", "HOST:PORT is wanted"},
        {"tcp://::1:4000", false, tcp, "", "", "HOST:PORT is wanted"},
        {"tcp://[::1]4000", false, tcp, "", "", "a port from 1 to 65535"},
        {"tcp://[::1:4000", false, tcp, "", "", "an IPv6 address in brackets"},
        {"tcp://[nonsense]:4000", false, tcp, "", "", "an IPv6 address in brackets"},
        // A UNIX socket: an absolute path after the scheme, as it is, up to what a sockaddr_un holds.
        {"rfc2217:///run/user/1000/kvo-board", true, rfc2217, "", "", "", "/run/user/1000/kvo-board"},
        {"tcp:///tmp/kvo/raw board:1", true, tcp, "", "", "", "/tmp/kvo/raw board:1"},
        {"rfc2217:///", true, rfc2217, "", "", "", "/"},
        {"rfc2217://run/kvo-board", false, rfc2217, "", "", "or a socket's absolute path"},
    };
    for (const auto& row : table) {
        // All rows share the same checks, so a failure's line number alone would not tell which
        // address it was.
        SCOPED_TRACE(row.text);
        board_address address;
        char problem[256];
        // A wrong verdict ends the whole test here, the rows after it included, since the checks
        // below pick their branch by `row.valid`.
        ASSERT_EQ(parse_board_address(row.text, &address, problem, sizeof problem), row.valid) << problem;
        EXPECT_EQ(address.kind, row.kind);
        EXPECT_EQ(address.text, row.text);
        if (row.valid) {
            EXPECT_STREQ(address.host, row.host);
            EXPECT_STREQ(address.port, row.port);
            EXPECT_STREQ(address.socket_path, row.socket);
            EXPECT_STREQ(problem, "");
            EXPECT_EQ(address_is_network(address), row.kind != path);
            // An empty column can stand for "no socket" because an accepted socket path starts
            // with a slash, so the shortest is "/".
            EXPECT_EQ(address_is_unix_socket(address), row.socket[0] != '\0');
        } else {
            // An empty string is found in any message, so a refused row needs a non-empty
            // `problem` to check anything.
            EXPECT_NE(std::string(problem).find(row.problem), std::string::npos) << problem;
            EXPECT_EQ(std::string(problem).rfind(std::string(row.text) + ": ", 0), 0u) << "names the address";
        }
    }
}

// The port is good in the first address, so only the 300-character host can be at fault. That
// address alone is 311 characters, hence a larger message buffer than the table's 256.
TEST(BoardAddress, ATooLongHostOrSocketPathIsRefusedNotCut)
{
    const std::string text = "tcp://" + std::string(300, 'h') + ":4000";
    board_address address;
    char problem[512];
    EXPECT_FALSE(parse_board_address(text.c_str(), &address, problem, sizeof problem));
    // The longest path a sockaddr_un holds, and one byte more.
    const std::string longest = "/" + std::string(sizeof address.socket_path - 2, 's');
    // Two bytes come off the array's size, one for the leading slash and one for the terminating
    // zero: 1 + 106 = 107 in an array of 108.
    EXPECT_TRUE(parse_board_address(("rfc2217://" + longest).c_str(), &address, problem, sizeof problem)) << problem;
    EXPECT_EQ(address.socket_path, longest);
    const std::string beyond = "rfc2217://" + longest + "s";
    EXPECT_FALSE(parse_board_address(beyond.c_str(), &address, problem, sizeof problem));
    // The whole message is compared here, and its 107 is written out, so this line holds only
    // where the array has 108 bytes.
    EXPECT_EQ(std::string(problem), beyond + ": a socket's path of at most 107 bytes is wanted");
}

TEST(BoardAddress, LoopbackHosts)
{
    const struct {
        const char* host;
        bool loopback;
    } table[] = {
        {"localhost", true},     {"127.0.0.1", true},        {"127.1.2.3", true},          {"127.255.255.254", true},
        {"::1", true},           {"::ffff:127.0.0.1", true}, {"128.0.0.1", false},         {"10.0.0.1", false},
        {"192.168.1.20", false}, {"::ffff:10.0.0.1", false}, {"fe80::1", false},           {"::", false},
        {"0.0.0.0", false},      {"rack-3", false},          {"localhost.example", false}, {"LOCALHOST", true},
    };
    for (const auto& row : table) {
        EXPECT_EQ(host_is_loopback(row.host), row.loopback) << row.host;
    }
}

// kvo-link and kvo-check warn with the same words, for another machine only.
TEST(BoardAddress, NetworkWarningForAnotherMachineOnly)
{
    const struct {
        const char* text;
        // Empty where no warning is due.
        const char* warning;
    } table[] = {
        {"/dev/ttyACM0", ""},
        {"rfc2217://127.0.0.1:2000", ""},
        {"tcp://localhost:2001", ""},
        {"rfc2217://[::1]:2000", ""},
        {"rfc2217:///run/user/1000/kvo-board", ""},
        {"tcp://lab-7:3002", "lab-7 is not this machine: the bytes to and from the board go unencrypted, and anyone "
                             "who can reach port 3002 there can take the board (bind ser2net to 127.0.0.1 and reach "
                             "it through ssh -L)"},
        {"rfc2217://[fe80::1]:2000", "fe80::1 is not this machine: the bytes to and from the board go unencrypted, "
                                     "and anyone who can reach port 2000 there can take the board (bind ser2net to "
                                     "127.0.0.1 and reach it through ssh -L)"},
    };
    for (const auto& row : table) {
        board_address address;
        char problem[512];
        ASSERT_TRUE(parse_board_address(row.text, &address, problem, sizeof problem)) << row.text;
        char warning[512];
        // The returned length leaves out the terminating zero and is 0 when there is nothing to
        // warn of. Even then the buffer must hold an empty string, as the next check reads it.
        EXPECT_EQ(format_network_warning(warning, sizeof warning, address), std::strlen(row.warning)) << row.text;
        EXPECT_STREQ(warning, row.warning) << row.text;
    }
}

}  // namespace
