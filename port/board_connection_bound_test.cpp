// The connection's every step against servers that do not play fair, each forked from the test on
// 127.0.0.1 and ending by itself after server_life: floods of every kind (data, IAC NOP, an endless
// subnegotiation, data after a proper opening, raw bytes on tcp://), a slow drip, a first address
// that drops the connection, bytes beyond the old room, and a machine out of descriptors. Each
// step must end within its bound, or at once on a stop, whatever the server sends.
#include "board_connection.h"
#include "port_test_connection.h"
#include "loopback_listener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using bytes = std::vector<unsigned char>;
using namespace port_test;

// How long a server keeps at it: far beyond any bound, so that a step that waits for its end
// shows in its time, and short enough that the test ends should it do so.
constexpr auto server_life = 20s;

// A step that holds to its bound ends well within this; one that does not waits for server_life.
constexpr auto bound_slack = 6s;

// A listener, and a process of its own that plays `serve` on each connection it accepts.
struct forked_server {
    std::string port;
    int listener = -1;
    pid_t pid = -1;

    explicit forked_server(const std::function<void(int)>& serve)
    {
        int number = 0;
        listener = kvo_test::listen_on_loopback(4, &number);
        port = std::to_string(number);
        pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            signal(SIGPIPE, SIG_IGN);
            alarm(static_cast<unsigned>(std::chrono::seconds(server_life).count()) + 5);
            for (;;) {
                const int fd = accept(listener, nullptr, nullptr);
                if (fd >= 0) {
                    serve(fd);
                    close(fd);
                }
            }
        }
    }

    ~forked_server()
    {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        close(listener);
    }
};

// Sends `head`, then `pattern` over and over (64 KiB a write), until server_life has passed or the
// client has gone.
void flood(int fd, const bytes& head, const bytes& pattern)
{
    const auto end = std::chrono::steady_clock::now() + server_life;
    send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    bytes block;
    while (block.size() < 65536) {
        block.insert(block.end(), pattern.begin(), pattern.end());
    }
    while (std::chrono::steady_clock::now() < end && send(fd, block.data(), block.size(), MSG_NOSIGNAL) > 0) {
    }
}

// Sends `head` a byte every 40 ms, then 'a' at that pace, until server_life has passed.
void drip(int fd, const bytes& head)
{
    const auto end = std::chrono::steady_clock::now() + server_life;
    for (std::size_t i = 0; std::chrono::steady_clock::now() < end; ++i) {
        const unsigned char byte = i < head.size() ? head[i] : 'a';
        if (send(fd, &byte, 1, MSG_NOSIGNAL) != 1) {
            return;
        }
        std::this_thread::sleep_for(40ms);
    }
}

// A stop signal's self-pipe, made readable after `after` by a thread of its own.
struct later_stop {
    int ends[2] = {-1, -1};
    std::thread thread;

    explicit later_stop(std::chrono::milliseconds after)
    {
        if (pipe(ends) != 0) {
            throw std::runtime_error("no pipe");
        }
        thread = std::thread([this, after] {
            std::this_thread::sleep_for(after);
            const ssize_t wrote = write(ends[1], "x", 1);
            (void)wrote;
        });
    }

    ~later_stop()
    {
        thread.join();
        close(ends[0]);
        close(ends[1]);
    }
};

struct flood_case {
    const char* name;
    const char* scheme;
    bytes head;
    bytes pattern;
};

const flood_case floods[] = {
    {"data_in_64_KiB_writes", "rfc2217", {}, {'a'}},
    {"iac_nop", "rfc2217", {}, {0xff, 0xf1}},
    {"endless_com_port_subnegotiation", "rfc2217", {0xff, 0xfa, 0x2c}, {'a'}},
    {"data_after_the_opening", "rfc2217", ser2net_opening, {'a'}},
    {"raw_data_on_tcp", "tcp", {}, {'a'}},
};

TEST(BoardConnectionBound, AFloodHoldsNoStepBeyondItsBound)
{
    for (const flood_case& row : floods) {
        SCOPED_TRACE(row.name);
        forked_server server([&row](int fd) { flood(fd, row.head, row.pattern); });
        attempt a = connect_to(std::string(row.scheme) + "://127.0.0.1:" + server.port);
        // The opening's wait, then the offer's step; tcp:// has its room filled at once.
        EXPECT_LT(a.took, std::chrono::milliseconds(500 + negotiation_bound_ms) + bound_slack) << a.problem;
        if (std::string(row.scheme) == "tcp") {
            ASSERT_EQ(a.result, connect_result::connected) << a.problem;
            EXPECT_EQ(a.connection.early_length, early_bytes_size) << "the room is filled, the rest left in the socket";
        } else {
            EXPECT_NE(a.result, connect_result::connected);
            EXPECT_NE(a.problem.find("within 3 s"), std::string::npos) << a.problem;
        }
        if (a.connection.fd >= 0) {
            close(a.connection.fd);
        }
    }
}

TEST(BoardConnectionBound, AStopEndsAFloodedStepAtOnce)
{
    for (const flood_case& row : floods) {
        SCOPED_TRACE(row.name);
        // tcp:// is over before the stop, its room filled: its stop is the raw watch's, below.
        if (std::string(row.scheme) == "tcp") {
            continue;
        }
        forked_server server([&row](int fd) { flood(fd, row.head, row.pattern); });
        later_stop stop(1000ms);
        const attempt a = connect_to(std::string(row.scheme) + "://127.0.0.1:" + server.port, stop.ends[0]);
        EXPECT_EQ(a.result, connect_result::stopped) << a.problem;
        EXPECT_LT(a.took, server_life - 5s);
    }
}

// The raw watch, stopped while a server drips bytes that are no telnet.
TEST(BoardConnectionBound, AStopEndsTheRawWatch)
{
    forked_server server([](int fd) { drip(fd, {}); });
    later_stop stop(200ms);
    const attempt a = connect_to("tcp://127.0.0.1:" + server.port, stop.ends[0]);
    EXPECT_EQ(a.result, connect_result::stopped) << a.problem;
}

// One byte every 40 ms: the opening's quiet never comes, and its wait ends at its own bound,
// after which each step has its 3 s (ser2net's opening, dripped, agrees to COM-PORT-OPTION during
// the offer's, and the baud rate's step is the one that waits).
TEST(BoardConnectionBound, ASlowDripStretchesNoStep)
{
    for (const bool telnet : {true, false}) {
        SCOPED_TRACE(telnet ? "ser2net's opening, dripped" : "data, dripped");
        forked_server server([telnet](int fd) { drip(fd, telnet ? ser2net_opening : bytes{}); });
        const attempt a = connect_to("rfc2217://127.0.0.1:" + server.port);
        EXPECT_NE(a.result, connect_result::connected);
        EXPECT_NE(a.problem.find(telnet ? "no answer to SET-BAUDRATE 115200 within 3 s"
                                        : "no answer to the offer of COM-PORT-OPTION within 3 s"),
                  std::string::npos)
            << a.problem;
        EXPECT_LT(a.took, std::chrono::milliseconds(500 + 2 * negotiation_bound_ms) + bound_slack);
    }
}

// The addresses a lookup of the tests gives: set before the call, read in the lookup's child.
host_addresses test_addresses;

int lookup_test_addresses(const char*, const char*, host_addresses* out)
{
    *out = test_addresses;
    return 0;
}

host_address loopback_address(const std::string& port)
{
    host_address entry;
    auto* const v4 = reinterpret_cast<sockaddr_in*>(&entry.address);
    v4->sin_family = AF_INET;
    v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    v4->sin_port = htons(static_cast<std::uint16_t>(std::stoi(port)));
    entry.length = sizeof *v4;
    entry.family = AF_INET;
    return entry;
}

TEST(BoardConnectionBound, ABlackHoleFirstLeavesTimeForTheSecondAddress)
{
    kvo_test::black_hole hole;
    forked_server good([](int fd) { drip(fd, {}); });
    test_addresses = host_addresses{};
    test_addresses.entries[0] = loopback_address(std::to_string(hole.port));
    test_addresses.entries[1] = loopback_address(good.port);
    test_addresses.count = 2;
    attempt a = connect_with("tcp://board.example:1", -1, lookup_test_addresses);
    ASSERT_EQ(a.result, connect_result::connected) << a.problem;
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    ASSERT_EQ(getpeername(a.connection.fd, reinterpret_cast<sockaddr*>(&peer), &length), 0);
    EXPECT_EQ(std::to_string(ntohs(peer.sin_port)), good.port);
    close(a.connection.fd);
}

TEST(BoardConnectionBound, BlackHolesAloneEndWithinTheConnectBound)
{
    kvo_test::black_hole first;
    kvo_test::black_hole second;
    test_addresses = host_addresses{};
    test_addresses.entries[0] = loopback_address(std::to_string(first.port));
    test_addresses.entries[1] = loopback_address(std::to_string(second.port));
    test_addresses.count = 2;
    const attempt a = connect_with("tcp://board.example:1", -1, lookup_test_addresses);
    EXPECT_EQ(a.result, connect_result::absent);
    EXPECT_EQ(a.problem, "ETIMEDOUT");
    EXPECT_EQ(a.connection.error, ETIMEDOUT);
    EXPECT_GE(a.took, std::chrono::milliseconds(connect_bound_ms - 100));
    EXPECT_LT(a.took, std::chrono::milliseconds(connect_bound_ms) + bound_slack);
}

// ser2net's answers for 115200 8N1, the first followed by `extra` of the board's bytes.
void negotiate_as_ser2net(int fd, std::size_t extra)
{
    std::array<bytes, 4> answers = kvo_test::ser2net_answers_115200_8n1;
    answers[0].insert(answers[0].end(), extra, 'b');
    send(fd, ser2net_opening.data(), ser2net_opening.size(), MSG_NOSIGNAL);
    bytes got;
    for (pollfd in{fd, POLLIN, 0}; poll(&in, 1, 10000) > 0;) {
        unsigned char byte = 0;
        if (recv(fd, &byte, 1, 0) != 1) {
            return;
        }
        got.push_back(byte);
        const std::size_t n = got.size();
        if (n >= 4 && got[n - 4] == 0xff && got[n - 3] == 0xfa && got[n - 2] == 0x2c && got[n - 1] >= 1 &&
            got[n - 1] <= 4) {
            const bytes& answer = answers[got[n - 1] - 1];
            send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
        }
    }
}

// What the board says while the connection is made is kept, far beyond the 256 bytes of before;
// past the room, rfc2217:// counts what it drops (tcp:// leaves it in the socket, above).
TEST(BoardConnectionBound, TheBoardsBytesWhileConnectingAreKeptOrCounted)
{
    const struct {
        const char* name;
        std::size_t sent;
        std::size_t kept;
        std::size_t dropped;
    } table[] = {
        {"500", 500, 500, 0},
        {"beyond_the_room", early_bytes_size + 4464, early_bytes_size, 4464},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        forked_server server([&row](int fd) { negotiate_as_ser2net(fd, row.sent); });
        attempt a = connect_to("rfc2217://127.0.0.1:" + server.port);
        ASSERT_EQ(a.result, connect_result::connected) << a.problem;
        EXPECT_EQ(a.connection.early_length, row.kept);
        EXPECT_EQ(a.connection.early_dropped, row.dropped);
        EXPECT_EQ(std::string(a.connection.early, a.connection.early + a.connection.early_length),
                  std::string(row.kept, 'b'));
        close(a.connection.fd);
    }
    forked_server raw([](int fd) {
        const bytes thousand(1000, 'r');
        send(fd, thousand.data(), thousand.size(), MSG_NOSIGNAL);
        std::this_thread::sleep_for(server_life);
    });
    attempt a = connect_to("tcp://127.0.0.1:" + raw.port);
    ASSERT_EQ(a.result, connect_result::connected) << a.problem;
    EXPECT_EQ(std::string(a.connection.early, a.connection.early + a.connection.early_length), std::string(1000, 'r'));
    close(a.connection.fd);
}

// No descriptor left: the lookup's pipe, or the socket itself, cannot be made. That is this
// machine's fault, said as such, not a board that is not there.
TEST(BoardConnectionBound, NoDescriptorLeftIsAFailureHereNotAnAbsence)
{
    forked_server server([](int fd) { drip(fd, {}); });
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    const int lowest_free = dup(0);
    ASSERT_GE(lowest_free, 0);
    close(lowest_free);
    rlimit none_left = before;
    none_left.rlim_cur = static_cast<rlim_t>(lowest_free);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none_left), 0);
    board_connection connection;
    char problem[256];
    const connect_result looked_up =
        board_connect(address_of("tcp://127.0.0.1:" + server.port), 115200, -1, &connection, problem, sizeof problem);
    const int lookup_error = connection.error;
    host_addresses one;
    one.entries[0] = loopback_address(server.port);
    one.count = 1;
    int socket_error = 0;
    const int fd = connect_first(one, -1, 0, &socket_error);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
    EXPECT_EQ(looked_up, connect_result::failed);
    EXPECT_EQ(lookup_error, EMFILE);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(socket_error, EMFILE);
}

}  // namespace
