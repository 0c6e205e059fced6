// The controller's two hops, key -> command pipe and reply byte -> status line, timed in shuffled
// turns with the controller relay doing the same hops. The benchmark plays the board.
#include "bench_runs.h"
#include "command_keys.h"
#include "relays.h"
#include "status_line.h"

namespace kvo_bench {

namespace {

// A status line that shows `byte` as received has come whole: all of its width has arrived after
// the carriage return it starts with.
bool shows_received(const std::string& text, char byte)
{
    const std::size_t at = text.find(std::string("received: '") + byte + "'");
    if (at == std::string::npos) {
        return false;
    }
    const std::size_t start = text.rfind('\r', at);
    return start != std::string::npos && text.size() >= start + 1 + status_line_width;
}

// The controller, or its relay, and the benchmark on the board's ends of its FIFOs.
struct timed_controller {
    kvo_test::board_side board;
    child_process* child = nullptr;
    char next_reply = 'f';
    std::vector<std::int64_t> key_ns;
    std::vector<std::int64_t> reply_ns;
};

void time_key(const child_set& ttys, timed_controller& side)
{
    const char key = command_keys[std::uniform_int_distribution<std::size_t>(0, command_keys.size() - 1)(rng)];
    const std::int64_t start = now_ns();
    send_byte(*side.child, side.child->terminal.fd, key);
    if (!kvo_test::wait_readable(ttys, side.board.commands.fd, at_ns(start + hop_deadline_ns))) {
        fail_with(*side.child, "a key did not reach the command pipe");
    }
    const std::int64_t end = now_ns();
    if (take_byte(*side.child, side.board.commands.fd) != static_cast<unsigned char>(key)) {
        fail_with(*side.child, "the command pipe got another byte than the key");
    }
    side.key_ns.push_back(end - start);
}

void time_reply(const child_set& ttys, timed_controller& side)
{
    // 'f' and 'h' in turn: each changes the byte shown, and neither changes anything else.
    const char byte = side.next_reply;
    side.next_reply = byte == 'f' ? 'h' : 'f';
    side.child->out_text.clear();
    const std::int64_t start = now_ns();
    send_byte(*side.child, side.board.replies.fd, byte);
    while (!shows_received(side.child->out_text, byte)) {
        if (now_ns() - start > hop_deadline_ns) {
            fail_with(*side.child, "a reply byte did not reach the status line");
        }
        kvo_test::pump(ttys, -1, at_ns(start + hop_deadline_ns));
    }
    side.reply_ns.push_back(ns_of(side.child->last_output) - start);
}

}  // namespace

controller_results run_controller_hops(const options& opt)
{
    // Each with FIFOs in a private dir of its own, made before the programs that open them start.
    timed_controller sides[2];
    timed_controller& program = sides[0];
    timed_controller& floor = sides[1];
    child_process controller =
        kvo_test::spawn_on_pty(opt.controller, {program.board.reply, program.board.command});
    child_process relay = kvo_test::spawn_function_on_pty(
        "controller relay", [&] { controller_relay(floor.board.reply, floor.board.command); });
    program.child = &controller;
    floor.child = &relay;
    const child_set ttys{&controller, &relay};
    for (timed_controller& side : sides) {
        if (!side.board.connect(kvo_test::milliseconds(10000))) {
            fail_with(*side.child, "did not open its reply pipe");
        }
    }
    if (!kvo_test::wait_for_text(ttys, controller, "ticker =", at_ns(now_ns() + 10000 * ms_ns))) {
        fail_with(controller, "no status line");
    }
    idle_for(ttys, 200 * ms_ns);

    for (const int turn : shuffled_turns(opt.keys)) {
        idle_for(ttys, random_gap_ns(2, 30));
        time_key(ttys, sides[turn]);
    }
    for (const int turn : shuffled_turns(opt.replies)) {
        idle_for(ttys, random_gap_ns(2, 30));
        time_reply(ttys, sides[turn]);
    }
    return {summarize(program.key_ns), summarize(floor.key_ns), summarize(program.reply_ns),
            summarize(floor.reply_ns)};
}

}  // namespace kvo_bench
