// The link's two hops, command pipe -> device and device -> reply pipe, timed in shuffled turns
// with socat doing the same join in the same run: socat is what a user would run instead. The
// benchmark plays the board on the master side of a pseudo-terminal pair and the controller on
// the FIFOs; the link runs as it is installed, without a trace or a waveform.
#include "bench_runs.h"
#include "command_keys.h"

#include <cstdlib>
#include <stdexcept>

#include <fcntl.h>
#include <pty.h>
#include <sched.h>
#include <unistd.h>

namespace kvo_bench {

namespace {

using kvo_test::plug_pty_board;
using kvo_test::pty_board;

// A joiner (the link or socat) between the benchmark's board and the benchmark's controller ends.
struct timed_join {
    pty_board board;
    fifo_pair pipes;
    child_process child;
    kvo_test::scoped_fd commands;  // write end: the controller's
    kvo_test::scoped_fd replies;   // read end
    std::vector<std::int64_t> command_ns;
    std::vector<std::int64_t> reply_ns;
};

// Starts `program` and connects as a controller does: the reply pipe's read end first, then the
// command pipe's write end once the joiner reads it.
void start_join(timed_join& side, const std::string& program, const std::vector<std::string>& args)
{
    side.replies = kvo_test::scoped_fd(kvo_test::open_fifo_read(side.pipes.reply));
    side.child = kvo_test::spawn_with_pipes(program, args);
    side.commands = kvo_test::scoped_fd(open_fifo_to(side.child, side.pipes.command, now_ns() + 10000 * ms_ns));
}

std::int64_t command_hop(const child_set& ttys, timed_join& side, char byte)
{
    const std::int64_t start = now_ns();
    send_byte(side.child, side.commands.fd, byte);
    if (!kvo_test::wait_readable(ttys, side.board.master.fd, at_ns(start + hop_deadline_ns))) {
        fail_with(side.child, "a command did not reach the device");
    }
    const std::int64_t end = now_ns();
    if (take_byte(side.child, side.board.master.fd) != static_cast<unsigned char>(byte)) {
        fail_with(side.child, "the device got another byte than the command");
    }
    return end - start;
}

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

// Before any timing: a byte each way, and nothing more on either side, so that a joiner that
// relays one way only, or leaves the line echoing, fails here rather than being timed. socat
// opens the device only after both pipes, so the first command is given the time to start.
void check_both_ways(const child_set& ttys, timed_join& side)
{
    const std::int64_t start = now_ns();
    send_byte(side.child, side.commands.fd, 'h');
    if (!kvo_test::wait_readable(ttys, side.board.master.fd, at_ns(start + 10000 * ms_ns)) ||
        take_byte(side.child, side.board.master.fd) != 'h') {
        fail_with(side.child, "does not pass a command to the device");
    }
    reply_hop(ttys, side, 'h');
    if (kvo_test::wait_readable(ttys, side.board.master.fd, at_ns(now_ns() + 100 * ms_ns)) ||
        kvo_test::wait_readable(ttys, side.replies.fd, at_ns(now_ns() + 100 * ms_ns))) {
        fail_with(side.child, "passes more bytes than it was given (is the line echoing?)");
    }
}

// Both joiners share one core, the last this benchmark may use. Where a process is woken costs
// more here than anything either does with a byte (a pseudo-terminal hands each byte on through
// a kernel worker), and the core each would draw for itself stays its own for the whole run: on
// one core neither draws the better one.
void share_one_core(const child_set& joiners)
{
    cpu_set_t usable;
    CPU_ZERO(&usable);
    if (sched_getaffinity(0, sizeof usable, &usable) != 0) {
        return;
    }
    int last = -1;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &usable)) {
            last = cpu;
        }
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(last, &one);
    for (child_process* joiner : joiners) {
        if (sched_setaffinity(joiner->pid, sizeof one, &one) != 0) {
            fail_with(*joiner, "cannot be put on one core with the other joiner");
        }
    }
}

std::string on_path(const std::string& name)
{
    const char* const path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t from = 0;
    while (from <= dirs.size()) {
        const std::size_t to = std::min(dirs.find(':', from), dirs.size());
        const std::string candidate = dirs.substr(from, to - from) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        from = to + 1;
    }
    throw std::runtime_error(name + " is not installed: bench/run installs it (scripts/install-deps)");
}

// Every byte the board sends: replies and LED events.
constexpr char board_bytes[] = {'a', 'b', 'f', 'h', 'o', 'x'};

}  // namespace

link_results run_link_hops(const options& opt, const kvo_test::temp_dir& dir)
{
    timed_join sides[2];
    timed_join& link = sides[0];
    timed_join& socat = sides[1];
    for (timed_join& side : sides) {
        side.board = plug_pty_board();
    }
    link.pipes = make_fifos(dir, "link");
    socat.pipes = make_fifos(dir, "socat");
    start_join(link, opt.link, {link.board.slave_path, link.pipes.command, link.pipes.reply});
    // The one-command join a user would write: the pipes as one two-way address (read the command
    // pipe, write the reply pipe), and the device raw, without echo, at the board's speed.
    start_join(socat, opt.socat.empty() ? on_path("socat") : opt.socat,
               {"OPEN:" + socat.pipes.command + ",rdonly!!OPEN:" + socat.pipes.reply + ",wronly",
                socat.board.slave_path + ",raw,echo=0,b115200"});
    const child_set ttys{&link.child, &socat.child};
    share_one_core(ttys);
    for (timed_join& side : sides) {
        check_both_ways(ttys, side);
    }
    idle_for(ttys, 200 * ms_ns);

    // Gaps shorter than the controller's, for more samples in the same time: the two joiners differ
    // by a few microseconds a byte, and only a thousand samples each tell their p99s apart.
    std::uniform_int_distribution<std::size_t> any_key(0, command_keys.size() - 1);
    for (const int turn : shuffled_turns(opt.link_bytes)) {
        idle_for(ttys, random_gap_ns(2, 10));
        sides[turn].command_ns.push_back(command_hop(ttys, sides[turn], command_keys[any_key(rng)]));
    }
    std::uniform_int_distribution<std::size_t> any_byte(0, sizeof board_bytes - 1);
    for (const int turn : shuffled_turns(opt.link_bytes)) {
        idle_for(ttys, random_gap_ns(2, 10));
        sides[turn].reply_ns.push_back(reply_hop(ttys, sides[turn], board_bytes[any_byte(rng)]));
    }

    link_results r;
    r.command = summarize(link.command_ns);
    r.command_socat = summarize(socat.command_ns);
    r.reply = summarize(link.reply_ns);
    r.reply_socat = summarize(socat.reply_ns);
    idle_for(ttys, 1000 * ms_ns);
    cpu_percent(ttys, link.child, socat.child, opt.cpu_seconds, &r.link_idle, &r.socat_idle);
    return r;
}

}  // namespace kvo_bench
