/*
 * Times how long one byte takes to cross a joiner in each direction, between a pseudo-terminal
 * master and a pair of FIFOs. The timed_join filled by start_join carries the descriptors that the
 * later steps use, so that call comes first. The check then sends one byte each way and leaves
 * both read ends empty, which the hops rely on: a leftover byte would end the next wait at once.
 * The timing pass appends one nanosecond sample per hop to the side it belongs to.
 */
#include "link_joins.h"
#include "command_keys.h"

#include <cstdlib>
#include <dirent.h>
#include <stdexcept>

#include <sched.h>
#include <unistd.h>

namespace kvo_bench {

namespace {

// The clock starts before the write and stops when the master becomes readable, so the sample
// covers the send, the joiner's work and the wakeup here.
std::int64_t command_hop(const child_set& ttys, timed_join& side, char byte)
{
    const std::int64_t start = now_ns();
    send_byte(side.child, side.commands.fd, byte);
    if (!kvo_test::wait_readable(ttys, side.board.master.fd, at_ns(start + hop_deadline_ns))) {
        fail_with(side.child, "a command did not reach the device");
    }
    // Taken before the byte is read and compared, to keep that work out of the sample.
    const std::int64_t end = now_ns();
    if (take_byte(side.child, side.board.master.fd) != static_cast<unsigned char>(byte)) {
        fail_with(side.child, "the device got another byte than the command");
    }
    return end - start;
}

// The mirror of command_hop: written to the master, awaited on the reply pipe.
std::int64_t reply_hop(const child_set& ttys, timed_join& side, char byte)
{
    const std::int64_t start = now_ns();
    send_byte(side.child, side.board.master.fd, byte);
    if (!kvo_test::wait_readable(ttys, side.replies.fd, at_ns(start + hop_deadline_ns))) {
        fail_with(side.child, "a byte from the device did not reach the reply pipe");
    }
    const std::int64_t end = now_ns();
    if (take_byte(side.child, side.replies.fd) != static_cast<unsigned char>(byte)) {
        fail_with(side.child, "the reply pipe got another byte than the device sent");
    }
    return end - start;
}

// Every byte the board sends: replies and LED events.
constexpr char board_bytes[] = {'a', 'b', 'f', 'h', 'o', 'x'};

}  // namespace

void start_join(timed_join& side, const std::string& program, const std::vector<std::string>& args)
{
    side.replies = kvo_test::scoped_fd(kvo_test::open_fifo_read(side.pipes.reply));
    side.child = kvo_test::spawn_with_pipes(program, args);
    side.commands = kvo_test::scoped_fd(open_fifo_to(side.child, side.pipes.command, now_ns() + 10000 * ms_ns));
}

// socat opens the device (or connects) only after both pipes, and the link on a raw port watches
// a new connection for a while, so the first command is given the time to start.
void check_both_ways(const child_set& ttys, timed_join& side)
{
    // This first wait has its own limit of 10000 ms instead of hop_deadline_ns, because it
    // includes the joiner's startup.
    const std::int64_t start = now_ns();
    send_byte(side.child, side.commands.fd, 'h');
    if (!kvo_test::wait_readable(ttys, side.board.master.fd, at_ns(start + 10000 * ms_ns)) ||
        take_byte(side.child, side.board.master.fd) != 'h') {
        fail_with(side.child, "does not pass a command to the device");
    }
    // Only the pass or failure matters here; the returned time is dropped.
    reply_hop(ttys, side, 'h');
    // An echoing line would send the reply's 'h' back to the master, so that end is watched too.
    // The waits run one after the other, so a joiner that passes spends about 200 ms here.
    if (kvo_test::wait_readable(ttys, side.board.master.fd, at_ns(now_ns() + 100 * ms_ns)) ||
        kvo_test::wait_readable(ttys, side.replies.fd, at_ns(now_ns() + 100 * ms_ns))) {
        fail_with(side.child, "passes more bytes than it was given (is the line echoing?)");
    }
}

void share_one_core(const child_set& processes)
{
    cpu_set_t usable;
    CPU_ZERO(&usable);
    // Without a readable affinity mask nothing is pinned and the run goes on.
    if (sched_getaffinity(0, sizeof usable, &usable) != 0) {
        return;
    }
    // Ends as the highest usable CPU: with 0, 2 and 5 allowed, it is 5.
    int last = -1;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &usable)) {
            last = cpu;
        }
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(last, &one);
    for (child_process* process : processes) {
        // A thread started before this keeps its own affinity: each is set by its id.
        const std::string tasks = "/proc/" + std::to_string(process->pid) + "/task";
        DIR* const dir = opendir(tasks.c_str());
        bool all = dir != nullptr;
        while (const dirent* entry = dir != nullptr ? readdir(dir) : nullptr) {
            const pid_t tid = static_cast<pid_t>(std::atoi(entry->d_name));
            // atoi gives 0 for "." and "..", which must be skipped because sched_setaffinity takes
            // 0 as the calling thread. After one failure the remaining threads are left as they
            // are.
            all = all && (tid == 0 || sched_setaffinity(tid, sizeof one, &one) == 0);
        }
        if (dir != nullptr) {
            closedir(dir);
        }
        if (!all) {
            fail_with(*process, "cannot be put on one core with the others");
        }
    }
}

// Gaps shorter than the controller's, for more samples in the same time: the joiners differ by a
// few microseconds a byte, and only a thousand samples each tell their p99s apart.
void time_both_ways(const child_set& ttys, const std::vector<timed_join*>& sides, int bytes)
{
    const int count = static_cast<int>(sides.size());
    std::uniform_int_distribution<std::size_t> any_key(0, command_keys.size() - 1);
    for (const int turn : shuffled_turns(bytes, count)) {
        // The gap ends before the hop reads its start time, so it is not part of the sample.
        idle_for(ttys, random_gap_ns(2, 10));
        timed_join& side = *sides[static_cast<std::size_t>(turn)];
        side.command_ns.push_back(command_hop(ttys, side, command_keys[any_key(rng)]));
    }
    // The bounds are inclusive, and a braced char list has no terminating null: six bytes give
    // indexes 0 to 5.
    std::uniform_int_distribution<std::size_t> any_byte(0, sizeof board_bytes - 1);
    for (const int turn : shuffled_turns(bytes, count)) {
        idle_for(ttys, random_gap_ns(2, 10));
        timed_join& side = *sides[static_cast<std::size_t>(turn)];
        side.reply_ns.push_back(reply_hop(ttys, side, board_bytes[any_byte(rng)]));
    }
}

std::string on_path(const std::string& name)
{
    const char* const path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t from = 0;
    while (from <= dirs.size()) {
        // The last entry has no colon after it, so npos is cut to the length. For "/usr/bin:/bin"
        // the entries span 0 to 8 and 9 to 13; from then becomes 14, past the size of 13, and the
        // loop ends.
        const std::size_t to = std::min(dirs.find(':', from), dirs.size());
        const std::string candidate = dirs.substr(from, to - from) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        from = to + 1;
    }
    throw std::runtime_error(name + " is not installed: bench/run installs it (scripts/install-deps)");
}

}  // namespace kvo_bench
