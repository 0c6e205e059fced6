// The connection to a board's port, against servers of the test's own on 127.0.0.1 that play
// ser2net's parts one at a time: one that never answers, one that refuses with a message, one
// that refuses COM-PORT-OPTION or takes another setting than asked, a raw port given as
// rfc2217:// and a telnet one given as tcp://. Each wait has its bound.
#include "board_connection.h"
#include "loopback_listener.h"
#include "other_user.h"
#include "port_test_connection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using bytes = std::vector<unsigned char>;
using namespace port_test;

// A listener on a free port of 127.0.0.1 and a thread that takes one connection at a time: sends
// `opening`, then answers each com-port command it reads with `answers[command]` (if any), and
// closes after the opening when `close_after_opening`.
struct scripted_server {
    int listener = -1;
    std::string port;
    bytes opening;
    std::array<bytes, 16> answers{};
    bool close_after_opening = false;
    std::atomic<bool> stop{false};
    std::thread thread;

    // On a UNIX socket at `socket_path` instead: the local end of an ssh forward.
    explicit scripted_server(const std::string& socket_path)
    {
        listener = kvo_test::listen_on_unix_socket(socket_path, 4);
    }

    scripted_server()
    {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener, 4) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("no listener on 127.0.0.1");
        }
        port = std::to_string(ntohs(address.sin_port));
    }

    void start()
    {
        thread = std::thread([this] { serve(); });
    }

    void serve()
    {
        while (!stop) {
            pollfd entry{listener, POLLIN, 0};
            if (poll(&entry, 1, 20) <= 0) {
                continue;
            }
            const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                continue;
            }
            send(fd, opening.data(), opening.size(), MSG_NOSIGNAL);
            bytes got;
            while (!close_after_opening && !stop) {
                pollfd in{fd, POLLIN, 0};
                if (poll(&in, 1, 20) <= 0) {
                    continue;
                }
                unsigned char byte = 0;
                if (recv(fd, &byte, 1, 0) != 1) {
                    break;
                }
                got.push_back(byte);
                const std::size_t n = got.size();
                if (n >= 4 && got[n - 4] == 0xff && got[n - 3] == 0xfa && got[n - 2] == 0x2c && got[n - 1] < 16) {
                    const bytes& answer = answers[got[n - 1]];
                    send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
                }
            }
            // What the client sent is read before the close, as ser2net reads it: a close with
            // bytes unread would reset the connection, and the reset would take the message along.
            for (pollfd in{fd, POLLIN, 0}; poll(&in, 1, 100) > 0;) {
                unsigned char byte = 0;
                if (recv(fd, &byte, 1, 0) != 1) {
                    break;
                }
            }
            close(fd);
        }
    }

    ~scripted_server()
    {
        stop = true;
        if (thread.joinable()) {
            thread.join();
        }
        close(listener);
    }
};

// ser2net's answers for 115200 8N1.
void answer_as_ser2net(scripted_server& server)
{
    for (std::size_t k = 0; k < kvo_test::ser2net_answers_115200_8n1.size(); ++k) {
        server.answers[k + 1] = kvo_test::ser2net_answers_115200_8n1[k];
    }
}

TEST(BoardConnection, ASer2netThatAnswersEverySettingIsConnected)
{
    scripted_server server;
    server.opening = ser2net_opening;
    answer_as_ser2net(server);
    // The board's bytes before the answers and behind the last are the board's, in their order:
    // kept, or left in the socket for the link (a read may take those behind the last answer along).
    server.answers[1].push_back('o');
    server.answers[4].push_back('x');
    server.start();
    attempt a = connect_to("rfc2217://127.0.0.1:" + server.port);
    ASSERT_EQ(a.result, connect_result::connected) << a.problem;
    std::string board(a.connection.early, a.connection.early + a.connection.early_length);
    for (pollfd in{a.connection.fd, POLLIN, 0}; board.size() < 2 && poll(&in, 1, 5000) == 1;) {
        char byte = 0;
        ASSERT_EQ(recv(a.connection.fd, &byte, 1, 0), 1);
        board += byte;
    }
    EXPECT_EQ(board, "ox");
    close(a.connection.fd);
}

// No answer to the COM-PORT offer within its bound: with nothing of telnet all that while (nothing
// at all, or a raw port's board answering the offer's bytes) the port is a raw one; a server that
// speaks telnet but leaves COM-PORT-OPTION unanswered is refused as before.
TEST(BoardConnection, NoAnswerToTheOfferWithinItsBoundIsNoTelnetOrARefusal)
{
    const struct {
        const char* name;
        bytes opening;
        connect_result result;
        const char* problem;
    } table[] = {
        {"silent",
         {},
         connect_result::other_scheme,
         "no answer to the offer of COM-PORT-OPTION within 3 s (nothing came)"},
        {"raw_board",
         {'f', 'f', 0xff, 'f'},
         connect_result::other_scheme,
         "no answer to the offer of COM-PORT-OPTION within 3 s (4 bytes came, none of them the answer)"},
        {"telnet_without_com_port",
         {0xff, 0xfb, 0x03},
         connect_result::refused,
         "no answer to the offer of COM-PORT-OPTION within 3 s (3 bytes came, none of them the answer)"},
        // Telnet known by its commands, though they carry no option: a NOP, or a subnegotiation
        // that never ends.
        {"telnet_nop_only",
         {0xff, 0xf1},
         connect_result::refused,
         "no answer to the offer of COM-PORT-OPTION within 3 s (2 bytes came, none of them the answer)"},
        {"telnet_endless_subnegotiation",
         {0xff, 0xfa, 0x2c, 'a', 'b', 'c'},
         connect_result::refused,
         "no answer to the offer of COM-PORT-OPTION within 3 s (6 bytes came, none of them the answer)"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        scripted_server server;
        server.opening = row.opening;
        server.start();
        const attempt a = connect_to("rfc2217://127.0.0.1:" + server.port);
        EXPECT_EQ(a.result, row.result);
        EXPECT_EQ(a.problem, row.problem);
        EXPECT_GE(a.took, 2900ms);
        EXPECT_LT(a.took, 10s) << "the bound does not hold";
        EXPECT_EQ(a.connection.fd, -1);
    }
}

TEST(BoardConnection, ASettingNotAnsweredOrAnsweredOtherwiseIsSaid)
{
    const struct {
        const char* name;
        unsigned char command;
        bytes answer;
        const char* problem;
    } table[] = {
        {"parity_odd", 3, {0xff, 0xfa, 0x2c, 0x67, 0x02, 0xff, 0xf0}, "SET-PARITY none answered odd"},
        {"baud_9600",
         1,
         {0xff, 0xfa, 0x2c, 0x65, 0x00, 0x00, 0x25, 0x80, 0xff, 0xf0},
         "SET-BAUDRATE 115200 answered 9600"},
        {"stop_size_short", 4, {0xff, 0xfa, 0x2c, 0x68, 0xff, 0xf0}, "SET-STOPSIZE 1 answered with 0 bytes"},
        // ser2net's NOTIFY-MODEMSTATE is no answer: the time runs out.
        {"data_size_silent",
         2,
         {0xff, 0xfa, 0x2c, 0x6b, 0x00, 0xff, 0xf0},
         "no answer to SET-DATASIZE 8 within 3 s (38 bytes came, none of them the answer)"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        scripted_server server;
        server.opening = ser2net_opening;
        answer_as_ser2net(server);
        server.answers[row.command] = row.answer;
        server.start();
        const attempt a = connect_to("rfc2217://127.0.0.1:" + server.port);
        EXPECT_EQ(a.result, connect_result::refused);
        EXPECT_EQ(a.problem, row.problem);
        EXPECT_LT(a.took, 10s);
    }
}

TEST(BoardConnection, AServerWithoutComPortIsRefused)
{
    scripted_server server;
    server.opening = {0xff, 0xfe, 0x2c};
    server.start();
    const attempt a = connect_to("rfc2217://127.0.0.1:" + server.port);
    EXPECT_EQ(a.result, connect_result::refused);
    EXPECT_EQ(a.problem, "the server refuses COM-PORT-OPTION: no RFC 2217 there");
}

TEST(BoardConnection, AServersMessageBeforeItClosesIsWhatItSaid)
{
    for (const char* kind : {"rfc2217", "tcp"}) {
        SCOPED_TRACE(kind);
        scripted_server server;
        server.opening = std::string(kind) == "rfc2217" ? ser2net_opening : bytes{};
        const std::string message = "Port already in use\r\n";
        server.opening.insert(server.opening.end(), message.begin(), message.end());
        server.close_after_opening = true;
        server.start();
        const attempt a = connect_to(std::string(kind) + "://127.0.0.1:" + server.port);
        EXPECT_EQ(a.result, connect_result::server_said);
        EXPECT_EQ(a.problem, "Port already in use");
    }
}

TEST(BoardConnection, ARawPortThatSaysNothingIsTheBoardOnceItHasSettled)
{
    scripted_server server;
    server.start();
    attempt a = connect_to("tcp://127.0.0.1:" + server.port);
    ASSERT_EQ(a.result, connect_result::connected) << a.problem;
    EXPECT_GE(a.took, std::chrono::milliseconds(raw_settle_ms - 50));
    close(a.connection.fd);
}

// A telnet server given as tcp://: its opening is told at once, whatever follows it (here its
// refusal of a second client), and none of its bytes is kept for the board.
TEST(BoardConnection, ATelnetServerOnARawAddressIsTheOtherScheme)
{
    for (const bool refusing : {false, true}) {
        SCOPED_TRACE(refusing ? "refusing" : "giving the port");
        scripted_server server;
        server.opening = ser2net_opening;
        if (refusing) {
            const std::string message = "Port already in use\r\n";
            server.opening.insert(server.opening.end(), message.begin(), message.end());
            server.close_after_opening = true;
        }
        server.start();
        const attempt a = connect_to("tcp://127.0.0.1:" + server.port);
        EXPECT_EQ(a.result, connect_result::other_scheme);
        EXPECT_EQ(a.problem, "");
        EXPECT_LT(a.took, std::chrono::milliseconds(raw_settle_ms)) << "the watch did not end at once";
        EXPECT_EQ(a.connection.fd, -1);
    }
}

// Either scheme on a UNIX socket, as an ssh forward's local end offers ser2net's port: the same
// negotiation, or none, as on the port.
TEST(BoardConnection, EitherSchemeOnAUnixSocketIsConnected)
{
    const kvo_test::temp_dir dir;
    for (const char* kind : {"rfc2217", "tcp"}) {
        SCOPED_TRACE(kind);
        const std::string path = dir.file(std::string(kind) + ".socket");
        scripted_server server(path);
        server.opening = std::string(kind) == "rfc2217" ? ser2net_opening : bytes{};
        answer_as_ser2net(server);
        server.answers[4].push_back('x');
        server.start();
        attempt a = connect_to(std::string(kind) + "://" + path);
        ASSERT_EQ(a.result, connect_result::connected) << a.problem;
        std::string board(a.connection.early, a.connection.early + a.connection.early_length);
        for (pollfd in{a.connection.fd, POLLIN, 0}; kind[0] == 'r' && board.empty() && poll(&in, 1, 5000) == 1;) {
            char byte = 0;
            ASSERT_EQ(recv(a.connection.fd, &byte, 1, 0), 1);
            board += byte;
        }
        EXPECT_EQ(board, kind[0] == 'r' ? "x" : "");
        close(a.connection.fd);
    }
}

// What may come back (nothing there yet, a socket whose forward has ended) is absent and waited
// for; a path that names no stream socket is unusable, with its reason, as a device path that is
// no terminal is refused.
TEST(BoardConnection, AUnixSocketsPathThatLeadsToNoBoardIsAbsentOrUnusable)
{
    const kvo_test::temp_dir dir;
    std::ofstream(dir.file("file")) << "not a socket";
    ASSERT_EQ(mkdir(dir.file("directory").c_str(), 0700), 0);
    dir.fifo("fifo");
    // A forward that has ended leaves its socket behind.
    close(kvo_test::listen_on_unix_socket(dir.file("ended"), 1));
    const kvo_test::scoped_fd datagrams{socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
    sockaddr_un name{};
    name.sun_family = AF_UNIX;
    dir.file("datagrams").copy(name.sun_path, sizeof name.sun_path - 1);
    ASSERT_EQ(bind(datagrams.fd, reinterpret_cast<sockaddr*>(&name), sizeof name), 0);
    const struct {
        const char* name;
        std::string path;
        connect_result result;
        const char* problem;
    } table[] = {
        {"nothing_there", dir.file("none"), connect_result::absent, "ENOENT"},
        {"an_ended_forward", dir.file("ended"), connect_result::absent, "ECONNREFUSED"},
        {"a_file", dir.file("file"), connect_result::unusable, "not a socket but a regular file"},
        {"a_directory", dir.file("directory"), connect_result::unusable, "not a socket but a directory"},
        {"a_fifo", dir.file("fifo"), connect_result::unusable, "not a socket but a FIFO"},
        {"through_a_file", dir.file("file/x"), connect_result::unusable,
         "no socket can be reached by this path (ENOTDIR)"},
        {"datagrams", dir.file("datagrams"), connect_result::unusable,
         "a socket of another kind than a stream's (EPROTOTYPE)"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        const attempt a = connect_to("rfc2217://" + row.path);
        EXPECT_EQ(a.result, row.result);
        EXPECT_EQ(a.problem, row.problem);
        EXPECT_EQ(a.connection.fd, -1);
    }
}

// A board whose first byte is 0xFF, but not a telnet command, is the board.
TEST(BoardConnection, ARawPortsFirstFfIsTheBoards)
{
    scripted_server server;
    server.opening = {0xff, 'o'};
    server.start();
    attempt a = connect_to("tcp://127.0.0.1:" + server.port);
    ASSERT_EQ(a.result, connect_result::connected) << a.problem;
    EXPECT_EQ(std::string(a.connection.early, a.connection.early + a.connection.early_length), "\xffo");
    close(a.connection.fd);
}

TEST(BoardConnection, NobodyOnThePortIsAbsent)
{
    std::string port;
    {
        scripted_server closed;  // a free port, closed again at once
        port = closed.port;
    }
    const attempt a = connect_to("tcp://127.0.0.1:" + port);
    EXPECT_EQ(a.result, connect_result::absent);
    EXPECT_EQ(a.problem, "ECONNREFUSED");
}

// Another local user's listener on the loopback, for either scheme: refused before a byte is sent,
// its owner named. (The user's own and root's are every other test's.)
TEST(BoardConnection, AnotherUsersListenerOnThisMachineIsRefused)
{
    const std::string refusal = kvo_test::other_user_refusal();
    if (!refusal.empty()) {
        GTEST_SKIP() << refusal;
    }
    kvo_test::other_users_listener listener = kvo_test::listen_as_other_user();
    for (const char* kind : {"rfc2217", "tcp"}) {
        SCOPED_TRACE(kind);
        const attempt a = connect_to(std::string(kind) + "://127.0.0.1:" + std::to_string(listener.port));
        EXPECT_EQ(a.result, connect_result::foreign);
        EXPECT_EQ(a.problem, "the listener on this machine is nobody's (uid 65534), neither yours nor root's");
        EXPECT_EQ(a.connection.owner, kvo_test::other_user);
        EXPECT_EQ(a.connection.fd, -1);
        EXPECT_LT(a.took, std::chrono::milliseconds(raw_settle_ms)) << "not refused at once";
    }
    // Hers on a UNIX socket, open to all: the kernel names who listens, whoever made the file.
    const kvo_test::temp_dir dir;
    const std::string path = kvo_test::shared_directory(dir) + "/board";
    kvo_test::other_users_listener socket_listener = kvo_test::listen_as_other_user(path);
    const attempt a = connect_to("rfc2217://" + path);
    EXPECT_EQ(a.result, connect_result::foreign);
    EXPECT_EQ(a.problem, "the listener on this machine is nobody's (uid 65534), neither yours nor root's");
    EXPECT_EQ(a.connection.fd, -1);
}

TEST(BoardConnection, AStopEndsTheWait)
{
    scripted_server server;
    server.start();
    int wake[2];
    ASSERT_EQ(pipe(wake), 0);
    ASSERT_EQ(write(wake[1], "x", 1), 1);
    const attempt a = connect_to("rfc2217://127.0.0.1:" + server.port, wake[0]);
    EXPECT_EQ(a.result, connect_result::stopped);
    EXPECT_LT(a.took, 1s);
    close(wake[0]);
    close(wake[1]);
}

TEST(BoardConnection, TheServersMessageAsItIsShown)
{
    const struct {
        std::string in;
        const char* shown;
    } table[] = {
        {"Port already in use\r\n", "Port already in use"},
        {"Device open failure: Value or file not found\r\n", "Device open failure: Value or file not found"},
        {"two\r\nlines\r\n", "two"},
        {std::string("bin\x01\xff", 5), "bin\\x01\\xff"},
        {"\x1b[2J refused\r\n", "\\x1b[2J refused"},
        {"", ""},
    };
    for (const auto& row : table) {
        char out[64];
        const std::size_t length = format_server_message(
            out, sizeof out, reinterpret_cast<const unsigned char*>(row.in.data()), row.in.size());
        EXPECT_STREQ(out, row.shown);
        EXPECT_EQ(length, std::string(row.shown).size());
    }
    char tiny[4];
    format_server_message(tiny, sizeof tiny, reinterpret_cast<const unsigned char*>("Port"), 4);
    EXPECT_STREQ(tiny, "Por");
}

}  // namespace
