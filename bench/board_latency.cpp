// The board's answer: how long the simulator takes to answer a command, timed in shuffled turns
// with the board relay answering at once. The same simulator run first measures its blinking,
// beside a bare sleep loop. The benchmark plays the controller.
#include "bench_runs.h"
#include "relays.h"

#include <algorithm>

namespace kvo_bench {

namespace {

constexpr int answer_block = 10;

void time_answer(const child_set& ttys, timed_board& board, bool keep)
{
    const std::int64_t start = now_ns();
    send_byte(*board.child, board.commands.fd, 'h');
    const unsigned char byte = next_reply(ttys, board, start + hop_deadline_ns, "no answer to 'h'");
    const std::int64_t end = now_ns();
    if (byte != 'h') {
        fail_with(*board.child, "another answer than 'h'");
    }
    if (keep) {
        board.answer_ns.push_back(end - start);
    }
}

// The answer waits for the simulator's next pass, so it depends on where in the pass the command
// lands. A reply leaves right after the pass's poll, so the gap after it sets that point: the gaps
// are spread evenly over one pass, in random order, and the mean of a few hundred then stands for
// a uniform moment far better than as many random gaps would.
std::vector<std::int64_t> gaps_over_one_pass(int count, double pass)
{
    std::vector<std::int64_t> gaps(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < gaps.size(); ++i) {
        const double within = (static_cast<double>(i) + std::uniform_real_distribution<double>(0, 1)(rng)) /
                              static_cast<double>(gaps.size());
        gaps[i] = static_cast<std::int64_t>(within * pass);
    }
    std::shuffle(gaps.begin(), gaps.end(), rng);
    return gaps;
}

}  // namespace

board_results run_board(const options& opt, const kvo_test::temp_dir& dir)
{
    const fifo_pair pipes = make_fifos(dir, "simulator");
    const fifo_pair relay_pipes = make_fifos(dir, "board-relay");
    timed_board sides[2];
    timed_board& program = sides[0];
    timed_board& floor = sides[1];
    program.replies = kvo_test::scoped_fd(kvo_test::open_fifo_read(pipes.reply));
    floor.replies = kvo_test::scoped_fd(kvo_test::open_fifo_read(relay_pipes.reply));

    child_process simulator = kvo_test::spawn_on_pty(opt.simulator, {pipes.command, pipes.reply});
    child_process relay = kvo_test::spawn_function_on_pty(
        "board relay", [&] { board_relay(relay_pipes.command, relay_pipes.reply); });
    program.child = &simulator;
    floor.child = &relay;
    const child_set ttys{&simulator, &relay};
    const std::int64_t deadline = now_ns() + 10000 * ms_ns;
    program.commands = kvo_test::scoped_fd(open_fifo_to(simulator, pipes.command, deadline));
    floor.commands = kvo_test::scoped_fd(open_fifo_to(relay, relay_pipes.command, deadline));
    idle_for(ttys, 200 * ms_ns);

    board_results results;
    sleep_floor bare_sleep = start_sleep_floor(opt.blink_seconds * 2);
    results.blinks.push_back(measure_blink(ttys, program, '1', 50, opt.blink_seconds));
    results.blinks.push_back(measure_blink(ttys, program, '3', 200, opt.blink_seconds));
    finish_sleep_floor(bare_sleep);
    results.sleep_overrun_us = bare_sleep.overrun_us;
    results.blinks.push_back(measure_blink(ttys, program, '5', 1000, opt.blink_seconds));
    send_byte(simulator, program.commands.fd, 'e');
    while (next_reply(ttys, program, now_ns() + hop_deadline_ns + 1000 * ms_ns, "no answer to 'e'") != 'a') {
        // LED events sent before the 'e' was read.
    }

    // The pass as it really runs: five of them make one 50 ms period. The program and its floor
    // take turns in blocks, each opened by an untimed command that sets the reference anew.
    const double pass = results.blinks[0].mean_ms / 5 * static_cast<double>(ms_ns);
    const std::vector<std::int64_t> gaps = gaps_over_one_pass(opt.answers, pass);
    std::size_t next_gap[2] = {0, 0};
    for (const int turn : shuffled_turns(opt.answers / answer_block)) {
        time_answer(ttys, sides[turn], false);
        for (int i = 0; i < answer_block; ++i) {
            idle_for(ttys, gaps[next_gap[turn]++]);
            time_answer(ttys, sides[turn], true);
        }
    }

    results.answer = summarize(program.answer_ns);
    results.answer_floor = summarize(floor.answer_ns);
    results.late_answers = std::count_if(program.answer_ns.begin(), program.answer_ns.end(),
                                         [](std::int64_t ns) { return ns > late_answer_ns; });
    return results;
}

}  // namespace kvo_bench
