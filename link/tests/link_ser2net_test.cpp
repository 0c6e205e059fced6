// kvo-link through the real ser2net on 127.0.0.1, in front of a pty board the test holds (behind
// a symbolic link, as /dev/serial/by-id is, so that a new board can take the old one's name):
// every byte value both ways, 0xFF included; the board gone at the server's end, and the server
// itself ended and started again, ridden through with the pipes open; a second link refused with
// what ser2net says; each accepter given with the other scheme, named; a server that never
// answers, which ends the link within its bound.
#include "link_test_board.h"

#include <gtest/gtest.h>

#include <chrono>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kvo_link_test;

namespace {

// The board behind its name, ser2net in front of the name, and kvo-link on the address of one
// of ser2net's two accepters.
struct served_link {
    link_run run;
    std::string by_id = run.dir.file("usb-STMicroelectronics_STM32_STLink_0668FF-if02");
    ser2net_server server;
    bool rfc2217 = true;

    std::string address() const { return rfc2217 ? server.rfc2217_address() : server.raw_address(); }

    void start(bool telnet, const std::vector<std::string>& options = {})
    {
        rfc2217 = telnet;
        run.board = plug_pty_board();
        point_link(by_id, run.board.slave_path);
        server = start_ser2net(run.dir, by_id);
        run.device = address();
        ASSERT_NO_FATAL_FAILURE(run.start(options, false));
        // QEMU's way aside, a pty passes bytes as soon as ser2net has it open and set.
    }

    // The board plugged, and the ports ser2net will have taken first and let go at once: a server
    // that is not there yet, started on them by serve_later.
    void reserve_ports()
    {
        run.board = plug_pty_board();
        point_link(by_id, run.board.slave_path);
        server = start_ser2net(run.dir, by_id);
        reserved = ser2net_ports{server.rfc2217_port, server.raw_port};
        stop_ser2net(server);
    }

    void serve_later() { server = start_ser2net(run.dir, by_id, reserved.rfc2217_port, reserved.raw_port); }

    ser2net_ports reserved;
};

class LinkSer2net : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (ser2net_program().empty()) {
            GTEST_SKIP() << "ser2net is not installed (scripts/install-deps firmware)";
        }
    }
};

std::string kind_name(const ::testing::TestParamInfo<bool>& info)
{
    return info.param ? "rfc2217" : "raw";
}

TEST_P(LinkSer2net, EveryByteValuePassesBothWaysAsItIs)
{
    served_link s;
    const std::string trace = s.run.dir.file("trace");
    ASSERT_NO_FATAL_FAILURE(s.start(GetParam(), {"--trace", trace}));
    EXPECT_NE(s.run.link.err_text.find("kvo-link: board on " + s.address() + (GetParam() ? ", 115200 8N1\n" : "\n")),
              std::string::npos)
        << s.run.link.err_text;
    const std::string all = every_byte_value();
    // 0xFF alone first, then among the rest, and twice in a row: telnet doubles it on the wire.
    EXPECT_EQ(s.run.to_board("\xff"), "\xff");
    EXPECT_EQ(s.run.from_board("\xff"), "\xff");
    EXPECT_EQ(s.run.to_board(all + "\xff\xff"), all + "\xff\xff");
    EXPECT_EQ(s.run.from_board(all + "\xff\xff"), all + "\xff\xff");
    ASSERT_TRUE(s.run.stop()) << s.run.link.err_text;
    EXPECT_NE(file_text(trace).find("board on    " + s.address() + "\n"), std::string::npos) << file_text(trace);
    EXPECT_EQ(s.run.link.err_text.find("warning"), std::string::npos) << "127.0.0.1 is this machine";
}

TEST_P(LinkSer2net, TheBoardAndTheServerGoAndComeBackWhileTheControllerSeesNoEnd)
{
    served_link s;
    const std::string trace = s.run.dir.file("trace");
    ASSERT_NO_FATAL_FAILURE(s.start(GetParam(), {"--trace", trace}));
    ASSERT_EQ(s.run.to_board("h"), "h");
    const std::string gone = "kvo-link: board gone from " + s.address() + " (";
    const std::string back = "kvo-link: board back on " + s.address() + "\n";

    // The board unplugged at the server's end: ser2net ends the session, and says why it cannot
    // open the device while it is away, which the link says once.
    unplug(s.run.board, s.by_id);
    ASSERT_TRUE(wait_for_text(s.run.link, stream::err, gone, 10s)) << s.run.link.err_text;
    const std::string failure = "says \"Device open failure";
    ASSERT_TRUE(wait_for_text(s.run.link, stream::err, failure, 10s)) << s.run.link.err_text;
    ASSERT_EQ(write(s.run.command_out.fd, "1", 1), 1) << "the command pipe broke";
    pump_for(s.run.link, 1000ms);
    EXPECT_EQ(count_of(s.run.link.err_text, failure), 1u) << s.run.link.err_text;
    s.run.board = plug_pty_board();
    point_link(s.by_id, s.run.board.slave_path);
    ASSERT_TRUE(wait_for_text(s.run.link, stream::err, back, 10s)) << s.run.link.err_text;
    EXPECT_EQ(s.run.to_board("3"), "3");
    EXPECT_EQ(s.run.from_board("a"), "a");

    // ser2net itself ended and started again on the same ports.
    const int rfc2217_port = s.server.rfc2217_port;
    const int raw_port = s.server.raw_port;
    const std::size_t from = s.run.link.err_text.size();
    stop_ser2net(s.server);
    ASSERT_TRUE(wait_for_text(s.run.link, stream::err, gone, 10s, from)) << s.run.link.err_text;
    pump_for(s.run.link, 600ms);  // a few tries against nobody
    s.server = start_ser2net(s.run.dir, s.by_id, rfc2217_port, raw_port);
    ASSERT_TRUE(wait_for_text(s.run.link, stream::err, back, 10s, from)) << s.run.link.err_text;
    EXPECT_EQ(s.run.to_board("5"), "5");
    EXPECT_EQ(s.run.from_board("x"), "x");
    ASSERT_TRUE(s.run.stop()) << s.run.link.err_text;

    const std::string text = file_text(trace);
    EXPECT_EQ(count_of(text, "board gone  (end of file from " + s.address() + ")\n"), 2u) << text;
    EXPECT_EQ(count_of(text, "board back  " + s.address() + "\n"), 2u) << text;
    EXPECT_EQ(count_of(text, "refused     " + s.address() + " says \"Device open failure"), 1u) << text;
}

TEST_P(LinkSer2net, ASecondLinkGetsSer2netsRefusalSaysItOnceAndTakesTheBoardWhenItIsFree)
{
    served_link s;
    ASSERT_NO_FATAL_FAILURE(s.start(GetParam()));
    link_run second;
    second.device = s.address();
    const std::string refusal = "kvo-link: " + s.address() + " says \"Port already in use\"; waiting for the board\n";
    ASSERT_NO_FATAL_FAILURE(second.start({}, false, refusal));
    pump_for(second.link, 1000ms);
    EXPECT_EQ(count_of(second.link.err_text, "Port already in use"), 1u) << second.link.err_text;
    EXPECT_EQ(s.run.to_board("h"), "h") << "the first link lost the board";
    ASSERT_TRUE(s.run.stop()) << s.run.link.err_text;
    ASSERT_TRUE(wait_for_text(second.link, stream::err, "kvo-link: board back on " + s.address(), 10s))
        << second.link.err_text;
    second.board = std::move(s.run.board);
    EXPECT_EQ(second.to_board("3"), "3");
    EXPECT_EQ(second.from_board("a"), "a");
    EXPECT_TRUE(second.stop()) << second.link.err_text;
}

TEST_P(LinkSer2net, NoServerYetIsWaitedFor)
{
    served_link s;
    s.rfc2217 = GetParam();
    s.reserve_ports();
    s.run.device = s.address();
    ASSERT_NO_FATAL_FAILURE(s.run.start({}, false,
                                        "kvo-link: no board on " + s.address() +
                                            " yet (ECONNREFUSED); waiting for it (check that ser2net runs there, "
                                            "or the tunnel to it, and that the address is right)\n"));
    s.serve_later();
    ASSERT_TRUE(wait_for_text(s.run.link, stream::err, "kvo-link: board back on " + s.address(), 10s))
        << s.run.link.err_text;
    EXPECT_EQ(s.run.to_board("h"), "h");
    EXPECT_TRUE(s.run.stop()) << s.run.link.err_text;
}

// Each accepter given with the other scheme: ser2net's telnet one as tcp://, named by its opening
// at once, and its raw one as rfc2217://, where nothing of telnet comes within the offer's bound.
// The link ends at the start with the address to use, and nothing reaches the reply pipe.
TEST_P(LinkSer2net, TheOtherSchemeIsNamedWithTheAddressToUse)
{
    served_link s;
    s.run.board = plug_pty_board();
    point_link(s.by_id, s.run.board.slave_path);
    s.server = start_ser2net(s.run.dir, s.by_id);
    const std::string port = std::to_string(GetParam() ? s.server.rfc2217_port : s.server.raw_port);
    s.run.device = (GetParam() ? "tcp://127.0.0.1:" : "rfc2217://127.0.0.1:") + port;
    s.run.reply_in = scoped_fd(open_fifo_read(s.run.reply));
    s.run.link = spawn_with_pipes(link_program(), {s.run.device, s.run.command, s.run.reply});
    ASSERT_TRUE(wait_exit(s.run.link, 15s)) << "still running: " << s.run.link.err_text;
    EXPECT_EQ(exit_code(s.run.link), 2);
    const std::string said =
        GetParam() ? "kvo-link: " + s.run.device + ": this port speaks telnet: use rfc2217://127.0.0.1:" + port + "\n"
                   : "kvo-link: " + s.run.device + ": no telnet here: use tcp://127.0.0.1:" + port +
                         "; no answer to the offer of COM-PORT-OPTION within 3 s";
    EXPECT_EQ(s.run.link.err_text.substr(0, said.size()), said) << s.run.link.err_text;
    EXPECT_EQ(count_of(s.run.link.err_text, "\n"), 1u) << s.run.link.err_text;
    EXPECT_EQ(read_exactly(s.run.reply_in.fd, 1, 500ms), "") << "bytes in the reply pipe";
}

INSTANTIATE_TEST_SUITE_P(Accepter, LinkSer2net, ::testing::Values(true, false), kind_name);

// The telnet accepter that comes up on a port given as tcp:// while the board is away: said once
// per absence and waited out, none of its telnet ever passed to the controller.
TEST(LinkSer2netLater, ATelnetPortGivenAsRawNeverReachesTheController)
{
    if (ser2net_program().empty()) {
        GTEST_SKIP() << "ser2net is not installed (scripts/install-deps firmware)";
    }
    served_link s;
    s.reserve_ports();
    s.run.device = "tcp://127.0.0.1:" + std::to_string(s.reserved.rfc2217_port);
    ASSERT_NO_FATAL_FAILURE(s.run.start({}, false, "kvo-link: no board on " + s.run.device + " yet (ECONNREFUSED)"));
    s.serve_later();
    const std::string said = "kvo-link: " + s.run.device + ": this port speaks telnet: use " +
                             s.reserved.rfc2217_address() + "; waiting for the board\n";
    ASSERT_TRUE(wait_for_text(s.run.link, stream::err, said, 10s)) << s.run.link.err_text;
    pump_for(s.run.link, 1000ms);  // a few tries more, each met with the same opening
    EXPECT_EQ(count_of(s.run.link.err_text, "speaks telnet"), 1u) << s.run.link.err_text;
    EXPECT_EQ(read_exactly(s.run.reply_in.fd, 1, 500ms), "") << "telnet bytes in the reply pipe";
    EXPECT_TRUE(child_running(s.run.link)) << s.run.link.err_text;
    EXPECT_TRUE(s.run.stop()) << s.run.link.err_text;
}

// A listener of the test's own that takes the connection (the kernel accepts it into the backlog)
// and says nothing: not ser2net's telnet accepter, or a server that hangs.
TEST(LinkSer2netSilent, AServerThatNeverAnswersTheNegotiationEndsTheLinkWithinItsBound)
{
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    link_run run;
    run.device = "rfc2217://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    run.reply_in = scoped_fd(open_fifo_read(run.reply));
    const auto start = std::chrono::steady_clock::now();
    run.link = spawn_with_pipes(link_program(), {run.device, run.command, run.reply});
    ASSERT_TRUE(wait_exit(run.link, 15s)) << "still waiting: " << run.link.err_text;
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(exit_code(run.link), 2);
    const std::string port = std::to_string(ntohs(address.sin_port));
    EXPECT_EQ(run.link.err_text, "kvo-link: " + run.device + ": no telnet here: use tcp://127.0.0.1:" + port +
                                     "; no answer to the offer of COM-PORT-OPTION within 3 s (nothing came)\n");
    EXPECT_GE(took, 2900ms);
    close(listener);
}

}  // namespace
