// kvo-link and kvo-check alike while they connect to a network board: a server that floods them
// (telnet's data on rfc2217://, raw bytes on tcp://), or a name server that never answers, cannot
// hold off a stop, which ends each program at once with the status it ends with after that
// signal; an address that drops the connection is said as what it is, not as a server that
// does not run; and what a board says while kvo-link connects reaches the controller whole. One table for both
// programs: the connection is port/'s, which both are built on.
#include "link_test_board.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <fstream>

#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kvo_link_test;

namespace {

// How long the server floods: a program that waits for its end shows it in its time.
constexpr auto flood_life = 30s;

// A process of the test's own that sends 64 KiB writes of 'a' on every connection it takes,
// for flood_life.
struct flooding_server {
    int port = 0;
    scoped_fd listener{listen_on_loopback(4, &port)};
    pid_t pid = fork();

    flooding_server()
    {
        if (pid != 0) {
            return;
        }
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const auto end = std::chrono::steady_clock::now() + flood_life;
        const std::string block(65536, 'a');
        while (std::chrono::steady_clock::now() < end) {
            const int fd = accept(listener.fd, nullptr, nullptr);
            while (fd >= 0 && std::chrono::steady_clock::now() < end &&
                   send(fd, block.data(), block.size(), MSG_NOSIGNAL) > 0) {
            }
            close(fd);
        }
        _exit(0);
    }

    ~flooding_server()
    {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
};

// One of the two programs on `address`, as a user starts it; kvo-link with pipes of its own.
struct program_row {
    const char* name;
    bool link;
};

const program_row programs[] = {{"kvo-link", true}, {"kvo-check", false}};

child_process start_program(const program_row& row, const std::string& address, const temp_dir& dir)
{
    if (row.link) {
        return spawn_with_pipes(link_program(), {address, dir.fifo("command"), dir.fifo("reply")});
    }
    return spawn_with_pipes(KVO_CHECK_PATH, {"--quick", "--device", address});
}

TEST(LinkConnectBound, AStopEndsEitherProgramAtOnceWhileAServerFloodsIt)
{
    for (const program_row& program : programs) {
        for (const char* scheme : {"rfc2217", "tcp"}) {
            SCOPED_TRACE(std::string(program.name) + " on " + scheme);
            flooding_server server;
            temp_dir dir;
            const std::string address = std::string(scheme) + "://127.0.0.1:" + std::to_string(server.port);
            child_process run = start_program(program, address, dir);
            std::this_thread::sleep_for(1s);
            const auto stopped_at = std::chrono::steady_clock::now();
            // Well within the flood's life: a program that waits for its end fails here.
            ASSERT_TRUE(end_by_signal(run, SIGTERM, 15s)) << run.err_text;
            const auto took = std::chrono::steady_clock::now() - stopped_at;
            EXPECT_LT(took, flood_life - 10s);
            if (program.link) {
                EXPECT_EQ(exit_code(run), 0) << "wait status " << run.exit_status << run.err_text;
            } else {
                ASSERT_TRUE(WIFSIGNALED(run.exit_status)) << run.err_text;
                EXPECT_EQ(WTERMSIG(run.exit_status), SIGTERM);
            }
        }
    }
}

TEST(LinkConnectBound, AnAddressThatDropsTheConnectionIsSaidSo)
{
    const std::string why = "(ETIMEDOUT): nothing answered the connection within 3 s: the host or a firewall drops "
                            "it, or the server there accepts no more connections";
    for (const program_row& program : programs) {
        SCOPED_TRACE(program.name);
        black_hole hole;
        temp_dir dir;
        const std::string address = "tcp://127.0.0.1:" + std::to_string(hole.port);
        child_process run = start_program(program, address, dir);
        if (program.link) {
            const std::string said = "kvo-link: no board on " + address + " yet (ETIMEDOUT); waiting for it (" +
                                     why.substr(why.find(": ") + 2) + ")\n";
            ASSERT_TRUE(wait_for_text(run, stream::err, said, 20s)) << run.err_text;
            ASSERT_TRUE(end_by_signal(run, SIGTERM, 20s)) << run.err_text;
        } else {
            ASSERT_TRUE(wait_exit(run, 20s)) << run.err_text;
            EXPECT_EQ(exit_code(run), 2);
            EXPECT_EQ(run.err_text, "kvo-check: no board on " + address + " " + why + "\n");
        }
    }
}

// Another local user's listener on the loopback, where the user expected a forward or a server of
// their own: either program refuses it at the start with status 2, its owner named, and the
// listener gets not a byte.
TEST(LinkConnectBound, AnotherUsersListenerIsRefusedByEitherProgram)
{
    const std::string refusal = other_user_refusal();
    if (!refusal.empty()) {
        GTEST_SKIP() << refusal;
    }
    other_users_listener listener = listen_as_other_user();
    // Hers on a UNIX socket, too, where the user expected an ssh forward's.
    const temp_dir shared;
    const std::string socket_path = shared_directory(shared) + "/board";
    other_users_listener socket_listener = listen_as_other_user(socket_path);
    const std::string port = "127.0.0.1:" + std::to_string(listener.port);
    for (const program_row& program : programs) {
        for (const std::string& address : {"rfc2217://" + port, "tcp://" + port, "rfc2217://" + socket_path}) {
            SCOPED_TRACE(std::string(program.name) + " on " + address);
            temp_dir dir;
            child_process run = start_program(program, address, dir);
            ASSERT_TRUE(wait_exit(run, 20s)) << run.err_text;
            EXPECT_EQ(exit_code(run), 2) << run.err_text;
            EXPECT_NE(run.err_text.find(std::string(program.name) + ": " + address +
                                        " is another user's: the listener on this machine is nobody's (uid 65534), "
                                        "neither yours nor root's\n"),
                      std::string::npos)
                << run.err_text;
            EXPECT_EQ(run.err_text.find("board on"), std::string::npos) << run.err_text;
        }
    }
}

// A UNIX socket's path that leads to no board it may take: refused by either program at the
// start with the reason (status 2), not waited for as a forward not up yet.
TEST(LinkConnectBound, ASocketPathOfNoUsableSocketIsRefusedByEitherProgram)
{
    for (const program_row& program : programs) {
        SCOPED_TRACE(program.name);
        temp_dir dir;
        {
            std::ofstream(dir.file("file")) << "not a socket";
        }
        const std::string address = "rfc2217://" + dir.file("file");
        child_process run = start_program(program, address, dir);
        ASSERT_TRUE(wait_exit(run, 20s)) << run.err_text;
        EXPECT_EQ(exit_code(run), 2) << run.err_text;
        EXPECT_NE(run.err_text.find(std::string(program.name) + ": " + address + ": not a socket but a regular file\n"),
                  std::string::npos)
            << run.err_text;
    }
    // Another user's socket of mode 600, as ssh makes a forward's: she may not connect to it.
    const std::string refusal = other_user_refusal();
    if (!refusal.empty()) {
        GTEST_SKIP() << refusal;
    }
    temp_dir dir;
    const std::string path = shared_directory(dir) + "/forward";
    const scoped_fd listener{listen_on_unix_socket(path, 4)};
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    child_process run = spawn_as_other_user({KVO_CHECK_PATH, "--quick", "--device", "rfc2217://" + path});
    ASSERT_TRUE(wait_exit(run, 20s)) << run.err_text;
    EXPECT_EQ(exit_code(run), 2) << run.err_text;
    EXPECT_EQ(run.err_text, "kvo-check: rfc2217://" + path +
                                ": cannot connect to it (EACCES): a socket of another user's, or a directory on its "
                                "way closed to you\n");
}

// No descriptor left for the lookup's pipe or the socket: this machine's fault, said as such, at
// the start (status 2), not as a server that does not run. The three standard descriptors and the
// stop signals' pipe are all that fit.
TEST(LinkConnectBound, NoDescriptorLeftIsSaidAsWhatItIs)
{
    if (access("/usr/bin/prlimit", X_OK) != 0) {
        GTEST_SKIP() << "no prlimit (util-linux) to start a program with few descriptors";
    }
    int port = 0;
    scoped_fd listener{listen_on_loopback(4, &port)};
    for (const program_row& program : programs) {
        SCOPED_TRACE(program.name);
        temp_dir dir;
        const std::string address = "tcp://127.0.0.1:" + std::to_string(port);
        std::vector<std::string> command{"--nofile=5"};
        if (program.link) {
            command.insert(command.end(), {link_program(), address, dir.fifo("command"), dir.fifo("reply")});
        } else {
            command.insert(command.end(), {KVO_CHECK_PATH, "--quick", "--device", address});
        }
        child_process run = spawn_with_pipes("/usr/bin/prlimit", command);
        ASSERT_TRUE(wait_exit(run, 20s)) << run.err_text;
        EXPECT_EQ(exit_code(run), 2);
        EXPECT_EQ(run.err_text, std::string(program.name) + ": cannot open " + address + ": " + strerror(EMFILE) + "\n");
    }
}

// A raw port whose board says 1000 bytes at once: every one reaches the controller, in order,
// though the link's queue holds 256.
TEST(LinkConnectBound, TheBoardsBytesWhileConnectingAllReachTheController)
{
    int port = 0;
    scoped_fd listener{listen_on_loopback(4, &port)};
    std::string said;
    for (int i = 0; i < 1000; ++i) {
        said += static_cast<char>('a' + i % 26);
    }
    std::thread server([&listener, &said] {
        pollfd entry{listener.fd, POLLIN, 0};
        if (poll(&entry, 1, 20000) != 1) {
            return;
        }
        const int fd = accept(listener.fd, nullptr, nullptr);
        send(fd, said.data(), said.size(), MSG_NOSIGNAL);
        // Open until the link has gone: its end is the test's end.
        char byte = 0;
        while (fd >= 0 && recv(fd, &byte, 1, 0) > 0) {
        }
        close(fd);
    });
    {
        link_run run;
        run.device = "tcp://127.0.0.1:" + std::to_string(port);
        ASSERT_NO_FATAL_FAILURE(run.start({}, false));
        EXPECT_EQ(read_exactly(run.reply_in.fd, said.size()), said);
        EXPECT_TRUE(run.stop()) << run.link.err_text;
    }
    server.join();
}

// A name server on 127.0.0.1:53 that takes every query and answers none (UDP and TCP), and a
// resolv.conf that names it alone. Port 53 wants root.
struct silent_name_server {
    scoped_fd udp{socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
    scoped_fd tcp{socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    bool serving = false;

    silent_name_server()
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(53);
        const auto* const named = reinterpret_cast<const sockaddr*>(&address);
        const int on = 1;
        setsockopt(tcp.fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        serving = bind(udp.fd, named, sizeof address) == 0 && bind(tcp.fd, named, sizeof address) == 0 &&
                  listen(tcp.fd, 4) == 0;
    }
};

// `program` started in a mount namespace of its own whose /etc/resolv.conf is `resolv_conf`
// (status 77 when that cannot be made).
child_process start_with_resolver(const std::string& resolv_conf, const std::vector<std::string>& program)
{
    std::vector<std::string> args{"--mount", "--propagation", "private"};
    if (geteuid() != 0) {
        args.emplace_back("--map-root-user");
    }
    const std::vector<std::string> script{"/bin/sh", "-c",
                                          "mount --bind \"$1\" /etc/resolv.conf || exit 77\n"
                                          "shift\n"
                                          "exec \"$@\"\n",
                                          "sh", resolv_conf};
    args.insert(args.end(), script.begin(), script.end());
    args.insert(args.end(), program.begin(), program.end());
    return spawn_with_pipes("/usr/bin/unshare", args);
}

TEST(LinkConnectBound, AStopEndsEitherProgramAtOnceWhileItsNameIsLookedUp)
{
    silent_name_server server;
    if (!server.serving) {
        GTEST_SKIP() << "no name server of the test's own on 127.0.0.1:53 (root is needed, and the port free)";
    }
    if (access("/usr/bin/unshare", X_OK) != 0) {
        GTEST_SKIP() << "no unshare (util-linux) for a resolv.conf of the test's own";
    }
    for (const program_row& program : programs) {
        SCOPED_TRACE(program.name);
        temp_dir dir;
        const std::string resolv_conf = dir.file("resolv.conf");
        std::ofstream(resolv_conf) << "nameserver 127.0.0.1\n";
        const std::string address = "tcp://board.example.org:2000";
        std::vector<std::string> command;
        if (program.link) {
            command = {link_program(), address, dir.fifo("command"), dir.fifo("reply")};
        } else {
            command = {KVO_CHECK_PATH, "--quick", "--device", address};
        }
        child_process run = start_with_resolver(resolv_conf, command);
        // Within the lookup's 5 s, past the start: the name server has had the query.
        std::this_thread::sleep_for(1500ms);
        if (!child_running(run)) {
            ASSERT_TRUE(wait_exit(run, 10s));
            if (exit_code(run) == 77) {
                GTEST_SKIP() << "no mount namespace with a resolv.conf of its own: " << run.err_text;
            }
        }
        ASSERT_TRUE(end_by_signal(run, SIGTERM, 20s)) << run.err_text;
        // A lookup that had run out would have said so and ended with status 2.
        EXPECT_EQ(run.err_text.find("cannot resolve"), std::string::npos) << run.err_text;
        if (program.link) {
            EXPECT_EQ(exit_code(run), 0) << "wait status " << run.exit_status << run.err_text;
        } else {
            ASSERT_TRUE(WIFSIGNALED(run.exit_status)) << run.err_text;
            EXPECT_EQ(WTERMSIG(run.exit_status), SIGTERM);
        }
    }
}

}  // namespace
