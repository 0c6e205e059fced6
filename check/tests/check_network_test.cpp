// kvo-check on a network address: through ser2net in front of a sound board of the test's on a
// pseudo-terminal, the same through a forward to a UNIX socket, two checks in a row on one
// device, and a second client that waits for the port and takes it once the first has gone, or
// gives up after the board wait with ser2net's words (status 2). Nobody listening, each scheme
// given on the other's accepter, and a listener that never answers the negotiation: each status
// 2, with what was wrong, and no report. A connection that ends and a server that only
// negotiates, each named as such (status 3). A stop while the negotiation is waited for. The
// check through ser2net in front of the emulated board is in the firmware's QEMU tests.

#include "check_e2e_support.h"
#include "check_sound_board.h"
#include "ser2net_telnet.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <stdexcept>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace check_test;

namespace {

using clock_type = std::chrono::steady_clock;

// A listener of the test's own on a free loopback port: the kernel takes connections into its
// backlog, and nothing is ever said on them.
struct silent_listener {
    scoped_fd fd{socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    int port = 0;

    silent_listener()
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(fd.fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd.fd, 4) != 0 ||
            getsockname(fd.fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("no loopback listener");
        }
        port = ntohs(address.sin_port);
    }

    // Whether a connection waits in the backlog within `deadline`.
    bool connected_within(milliseconds deadline) const
    {
        pollfd entry{fd.fd, POLLIN, 0};
        return poll(&entry, 1, static_cast<int>(deadline.count())) == 1;
    }

    // Takes the connection and waits for the client's first bytes, within `deadline`; the
    // connection stays open, with nothing said on it, for as long as the listener lives.
    bool heard_within(milliseconds deadline)
    {
        if (!connected_within(deadline)) {
            return false;
        }
        taken = scoped_fd(accept4(fd.fd, nullptr, nullptr, SOCK_CLOEXEC));
        pollfd entry{taken.fd, POLLIN, 0};
        return taken.fd >= 0 && poll(&entry, 1, static_cast<int>(deadline.count())) == 1;
    }

    scoped_fd taken;
};

// Connects to 127.0.0.1:`port`; -1 when it cannot.
int connect_loopback(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

struct refused_run {
    int status = -1;
    std::string err;
    std::string out;
    clock_type::duration took{};
};

refused_run run_check(const std::string& address)
{
    const auto start = clock_type::now();
    child_process check = spawn_with_pipes(check_program, {"--quick", "--device", address});
    refused_run run;
    if (!finish(check, 90s)) {
        run.err = "still running: " + check.err_text;
        return run;
    }
    run.took = clock_type::now() - start;
    run.status = exit_code(check);
    run.err = check.err_text;
    run.out = check.out_text;
    return run;
}

class CheckSer2net : public testing::TestWithParam<bool> {
protected:
    temp_dir dir{"kvo-check"};
    pty_sound_board board;
    ser2net_server server;

    void SetUp() override
    {
        if (ser2net_program().empty()) {
            GTEST_SKIP() << "ser2net is not installed (scripts/install-deps firmware)";
        }
        server = start_ser2net(dir, board.pty.slave_path);
    }

    void TearDown() override { stop_ser2net(server); }

    std::string address() const { return GetParam() ? server.rfc2217_address() : server.raw_address(); }
    int port() const { return GetParam() ? server.rfc2217_port : server.raw_port; }
};

// ser2net gives a port to one client: the check, second, waits for it the board wait, says so
// once, and then gives up with ser2net's words, on either accepter. On the telnet one ser2net
// opens as for a client it takes, then says why and closes: anything sent to it before the close
// would be met with a reset that throws its words away, so nothing goes out until its opening has
// been heard.
TEST_P(CheckSer2net, ASecondClientWaitsForThePortThenGivesUpWithTheServersWords)
{
    const scoped_fd first(connect_loopback(port()));
    ASSERT_GE(first.fd, 0);
    const refused_run run = run_check(address());
    EXPECT_EQ(run.status, 2) << run.err;
    const std::string words = address() + " says \"Port already in use\"";
    EXPECT_EQ(run.err, "kvo-check: " + words +
                           "; waiting for it to be free (5 s at most)\nkvo-check: gave up after 5 s: " + words + "\n");
    EXPECT_EQ(run.out, "") << "no report before anything ran";
    EXPECT_GE(run.took, 4900ms) << "gave up before the wait";
}

// The first client gone within the wait: the check takes the port (ser2net lets the device go a
// moment later, and says meanwhile that the port's device is in use) and runs.
TEST_P(CheckSer2net, APortFreedWithinTheWaitIsTaken)
{
    scoped_fd first(connect_loopback(port()));
    ASSERT_GE(first.fd, 0);
    child_process check = spawn_with_pipes(check_program, {"--quick", "--device", address()});
    ASSERT_TRUE(wait_for_text(check, stream::err, "; waiting for it to be free (5 s at most)\n", 10s))
        << check.err_text;
    first.close();
    ASSERT_TRUE(finish(check, 90s)) << check.err_text;
    EXPECT_EQ(exit_code(check), 0) << check.out_text << check.err_text;
    EXPECT_EQ(count_of(check.err_text, "waiting for it to be free"), 1u) << check.err_text;
    EXPECT_NE(check.err_text.find("kvo-check: board on " + address()), std::string::npos) << check.err_text;
    EXPECT_EQ(check.err_text.find("gave up"), std::string::npos) << check.err_text;
}

// Two checks in a row on one device, one on each accepter, the second started as soon as the
// first has ended: ser2net has not let the device go yet, and the second waits for it.
TEST_P(CheckSer2net, TwoChecksInARowOnOneDeviceBothRun)
{
    const std::string other = GetParam() ? server.raw_address() : server.rfc2217_address();
    for (const std::string& given : {address(), other}) {
        SCOPED_TRACE(given);
        const refused_run run = run_check(given);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_NE(run.err.find("kvo-check: board on " + given), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("gave up"), std::string::npos) << run.err;
    }
}

// The port forwarded to a UNIX socket, as ssh -L PATH:127.0.0.1:PORT makes it (socat plays ssh):
// the check runs through it on either accepter, and no warning is given for it.
TEST_P(CheckSer2net, AForwardToAUnixSocketIsTaken)
{
    if (access("/usr/bin/socat", X_OK) != 0) {
        GTEST_SKIP() << "socat is not installed (scripts/install-deps installs it)";
    }
    const std::string socket_path = dir.file("forward");
    child_process forward = spawn_with_pipes("/usr/bin/socat", {"-d", "-d", "UNIX-LISTEN:" + socket_path + ",fork",
                                                                "TCP:127.0.0.1:" + std::to_string(port())});
    ASSERT_TRUE(wait_for_text(forward, stream::err, "listening on", 10s)) << forward.err_text;
    const std::string given = std::string(GetParam() ? "rfc2217://" : "tcp://") + socket_path;
    const refused_run run = run_check(given);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.err.find("kvo-check: board on " + given), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
    EXPECT_TRUE(end_by_signal(forward, SIGTERM, 10s));
}

// Nobody on the port (ser2net's, let go): no board, refused at once.
TEST_P(CheckSer2net, NobodyListeningIsNoBoard)
{
    const std::string gone = address();
    stop_ser2net(server);
    const refused_run run = run_check(gone);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(run.err, "kvo-check: no board on " + gone +
                           " (ECONNREFUSED): check that ser2net runs there, or the tunnel to it, and that the "
                           "address is right\n");
    EXPECT_EQ(run.out, "");
}

// Each accepter given with the other scheme: the telnet one as tcp://, told by its opening at
// once, and the raw one as rfc2217://, where nothing of telnet comes within the offer's bound.
// Status 2, with the address to use.
TEST_P(CheckSer2net, TheOtherSchemeIsNamedWithTheAddressToUse)
{
    const std::string given = (GetParam() ? "tcp://127.0.0.1:" : "rfc2217://127.0.0.1:") + std::to_string(port());
    const refused_run run = run_check(given);
    EXPECT_EQ(run.status, 2) << run.err;
    const std::string said = GetParam() ? "kvo-check: " + given + ": this port speaks telnet: use " + address() + "\n"
                                        : "kvo-check: " + given + ": no telnet here: use " + address() +
                                              "; no answer to the offer of COM-PORT-OPTION within 3 s (";
    EXPECT_EQ(run.err.substr(0, said.size()), said) << run.err;
    EXPECT_EQ(count_of(run.err, "\n"), 1u) << run.err;
    EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(Accepter, CheckSer2net, testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "rfc2217" : "raw"); });

// Not ser2net's telnet accepter, or a server that hangs: the negotiation's bound, then status 2,
// with the raw address that a port without any telnet may be.
TEST(CheckNetwork, AServerThatNeverAnswersTheNegotiationIsRefusedAfterItsBound)
{
    const silent_listener listener;
    const std::string port = std::to_string(listener.port);
    const std::string address = "rfc2217://127.0.0.1:" + port;
    const refused_run run = run_check(address);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(run.err, "kvo-check: " + address + ": no telnet here: use tcp://127.0.0.1:" + port +
                           "; no answer to the offer of COM-PORT-OPTION within 3 s (nothing came)\n");
    EXPECT_EQ(run.out, "");
    EXPECT_GE(run.took, 2900ms) << "refused before the bound";
}

// A raw server that takes the connection and closes it ends the board's side: said as such, not
// as a board that stayed silent for the 5 s of the wait.
TEST(CheckNetwork, AConnectionThatEndsIsNamedAsOne)
{
    silent_listener listener;
    const std::string address = "tcp://127.0.0.1:" + std::to_string(listener.port);
    child_process check = spawn_with_pipes(check_program, {"--quick", "--device", address});
    ASSERT_TRUE(listener.connected_within(10s)) << check.err_text;
    const scoped_fd taken{accept(listener.fd.fd, nullptr, nullptr)};
    ASSERT_GE(taken.fd, 0);
    // Past the half second in which the connection's own watch would say it.
    std::this_thread::sleep_for(1s);
    shutdown(taken.fd, SHUT_RDWR);
    ASSERT_TRUE(finish(check, 30s)) << check.err_text;
    EXPECT_EQ(exit_code(check), 3) << check.err_text;
    EXPECT_NE(check.err_text.find("kvo-check: the board's side of " + address + " ended before it answered\n"),
              std::string::npos)
        << check.err_text;
    EXPECT_EQ(check.err_text.find("within 5 s"), std::string::npos) << check.err_text;
}

// ser2net's opening and its answers to the settings for 115200 8N1, then nothing of a board's:
// DO and DONT for every option, over and over, while the connection lasts (20 s at most), with
// what the client says read and let go. Played on a thread of the test's.
struct negotiating_server {
    silent_listener listener;
    std::thread thread;

    negotiating_server()
    {
        thread = std::thread([this] { serve(); });
    }

    ~negotiating_server() { thread.join(); }

    void serve() const
    {
        if (!listener.connected_within(10s)) {
            return;
        }
        const scoped_fd fd{accept4(listener.fd.fd, nullptr, nullptr, SOCK_CLOEXEC)};
        const auto& answers = kvo_test::ser2net_answers_115200_8n1;
        send(fd.fd, kvo_test::ser2net_opening.data(), kvo_test::ser2net_opening.size(), MSG_NOSIGNAL);
        std::vector<unsigned char> flood;
        for (unsigned option = 0; option < 256; ++option) {
            for (const unsigned char verb : {0xfd, 0xfe}) {
                flood.insert(flood.end(), {0xff, verb, static_cast<unsigned char>(option)});
            }
        }
        std::vector<unsigned char> got;
        std::size_t settings = 0;
        std::size_t flooded = 0;
        for (const auto end = clock_type::now() + 20s; clock_type::now() < end;) {
            pollfd in{fd.fd, POLLIN, 0};
            if (poll(&in, 1, 10) < 0) {
                return;
            }
            unsigned char chunk[512];
            const ssize_t length = in.revents != 0 ? recv(fd.fd, chunk, sizeof chunk, MSG_DONTWAIT) : -1;
            if (length == 0) {
                return;
            }
            for (ssize_t i = 0; i < length; ++i) {
                got.push_back(chunk[i]);
                const std::size_t n = got.size();
                if (n >= 4 && got[n - 4] == 0xff && got[n - 3] == 0xfa && got[n - 2] == 0x2c && got[n - 1] >= 1 &&
                    got[n - 1] <= 4) {
                    const auto& answer = answers[got[n - 1] - 1];
                    send(fd.fd, answer.data(), answer.size(), MSG_NOSIGNAL);
                    ++settings;
                }
            }
            if (settings < 4) {
                continue;
            }
            // Where the last send stopped: a command cut in two would leave bytes that read as data.
            const ssize_t sent =
                send(fd.fd, flood.data() + flooded, flood.size() - flooded, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent < 0 && errno != EAGAIN) {
                return;
            }
            flooded = sent > 0 ? (flooded + static_cast<std::size_t>(sent)) % flood.size() : flooded;
        }
    }
};

// A server that takes the settings and then only negotiates, never passing a board's byte: its
// telnet is counted and named, not folded into a board that stayed silent.
TEST(CheckNetwork, AServerThatOnlyNegotiatesIsNamedAsOne)
{
    const negotiating_server server;
    const std::string address = "rfc2217://127.0.0.1:" + std::to_string(server.listener.port);
    const refused_run run = run_check(address);
    EXPECT_EQ(run.status, 3) << run.err;
    const std::string said =
        "kvo-check: no board answered on " + address + " within 5 s: the server there only negotiated (";
    EXPECT_NE(run.err.find(said), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(" bytes of telnet, none of the board's)\n"), std::string::npos) << run.err;
}

// A stop while the negotiation is waited for ends the wait: the report of nothing run, and the
// check ends by the signal.
TEST(CheckNetwork, AStopDuringTheNegotiationEndsItByTheSignal)
{
    silent_listener listener;
    const std::string address = "rfc2217://127.0.0.1:" + std::to_string(listener.port);
    child_process check = spawn_with_pipes(check_program, {"--quick", "--device", address});
    // Its offer heard: past the signals' set-up and the connect, and about to wait 3 s for the
    // server's answer. The pause puts the stop inside that wait.
    ASSERT_TRUE(listener.heard_within(10s)) << check.err_text;
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(end_by_signal(check, SIGTERM, 20s)) << check.err_text;
    ASSERT_TRUE(WIFSIGNALED(check.exit_status)) << check.out_text << check.err_text;
    EXPECT_EQ(WTERMSIG(check.exit_status), SIGTERM);
    EXPECT_EQ(check.err_text, "");
    EXPECT_NE(check.out_text.find("not run: stopped before the board answered"), std::string::npos) << check.out_text;
}

}  // namespace
