// The host's lookup in a child of its own: an answer, a name that has none, and a resolver that
// never answers, given up at its deadline or at once on a stop, with no child left behind.
#include "host_lookup.h"

#include "monotonic_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cerrno>
#include <string>
#include <thread>

#include <netdb.h>
#include <netinet/in.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Runs in the child in place of getaddrinfo and never fills `out`, so only the parent's deadline
// or wake descriptor can end the wait.
int never_answers(const char*, const char*, host_addresses*)
{
    // pause returns after a handled signal, so the loop keeps such a signal from looking like an
    // answer.
    for (;;) {
        pause();
    }
}

int knows_no_name(const char*, const char*, host_addresses*)
{
    return EAI_NONAME;
}

// With WNOHANG, waitpid gives 0 while a child still runs and a pid for one that ended unreaped.
// Only -1 with ECHILD proves that the child is both gone and reaped.
bool no_child_left()
{
    return waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

struct lookup {
    lookup_result result;
    host_addresses addresses;
    int error = 0;
    std::string problem;
    std::chrono::milliseconds took;
};

lookup look_up(const char* host, host_lookup how, int wake_fd, int within_ms)
{
    lookup l{};
    char problem[256];
    const auto start = std::chrono::steady_clock::now();
    // look_up_host takes a point in time on monotonic_ms, not a duration, so `within_ms` is added
    // to the clock here.
    l.result =
        look_up_host(host, "2000", how, wake_fd, monotonic_ms() + within_ms, &l.addresses, &l.error, problem,
                     sizeof problem);
    l.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    l.problem = problem;
    return l;
}

TEST(HostLookup, ANumericAddressIsFound)
{
    const lookup l = look_up("127.0.0.1", lookup_by_getaddrinfo, -1, 30000);
    ASSERT_EQ(l.result, lookup_result::found) << l.problem;
    ASSERT_EQ(l.addresses.count, 1u);
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&l.addresses.entries[0].address);
    EXPECT_EQ(v4->sin_family, AF_INET);
    EXPECT_EQ(ntohl(v4->sin_addr.s_addr), INADDR_LOOPBACK);
    EXPECT_EQ(ntohs(v4->sin_port), 2000);
    EXPECT_TRUE(no_child_left());
}

TEST(HostLookup, ANameWithoutAnAddressSaysWhy)
{
    const lookup l = look_up("board.invalid", knows_no_name, -1, 30000);
    EXPECT_EQ(l.result, lookup_result::not_found);
    EXPECT_EQ(l.problem, gai_strerror(EAI_NONAME));
    EXPECT_TRUE(no_child_left());
}

TEST(HostLookup, AResolverThatNeverAnswersIsGivenUpAtTheDeadline)
{
    const lookup l = look_up("board.example", never_answers, -1, 300);
    EXPECT_EQ(l.result, lookup_result::timed_out);
    // The deadline is a whole millisecond of the monotonic clock, begun up to 1 ms before the
    // test's own clock starts counting.
    EXPECT_GE(l.took, 299ms);
    EXPECT_TRUE(no_child_left()) << "the child was not killed and reaped";
}

TEST(HostLookup, AStopEndsTheLookupAtOnce)
{
    int wake[2];
    ASSERT_EQ(pipe(wake), 0);
    std::thread stop([&wake] {
        std::this_thread::sleep_for(300ms);
        // One byte is enough to make wake[0] readable, which is all the lookup waits for.
        const ssize_t wrote = write(wake[1], "x", 1);
        (void)wrote;
    });
    // A deadline far beyond the test's own: only the stop can end the wait.
    const lookup l = look_up("board.example", never_answers, wake[0], 3600 * 1000);
    // Joined before the pipe is closed, so that the thread cannot write to a closed descriptor.
    stop.join();
    EXPECT_EQ(l.result, lookup_result::stopped);
    EXPECT_TRUE(no_child_left()) << "the child was not killed and reaped";
    close(wake[0]);
    close(wake[1]);
}

}  // namespace
