// What the two programs cost when they run together: CPU at rest and while blinking, beside a
// bare sleep loop, and peak memory beside a minimal program.
#include "bench_runs.h"

namespace kvo_bench {

namespace {

constexpr const char* cxx_runtime = "libstdc++";

}  // namespace

cost_results run_costs(const options& opt, const kvo_test::temp_dir& dir)
{
    cost_results r;
    const fifo_pair pipes = make_fifos(dir, "system");
    child_process simulator = kvo_test::spawn_on_pty(opt.simulator, {pipes.command, pipes.reply});
    // The same two FIFOs in the opposite order to the simulator's: what one program writes, the
    // other reads.
    child_process controller = kvo_test::spawn_on_pty(opt.controller, {pipes.reply, pipes.command});
    const child_set ttys{&simulator, &controller};
    if (!kvo_test::wait_for_text(ttys, controller, "ticker =", at_ns(now_ns() + 10000 * ms_ns))) {
        fail_with(controller, "no status line");
    }
    idle_for(ttys, 1000 * ms_ns);
    // Started right before the measurement and for as many seconds, so that the bare loop and the
    // idle programs meet the same machine load.
    sleep_floor bare_sleep = start_sleep_floor(opt.cpu_seconds);
    cpu_percent(ttys, controller, simulator, opt.cpu_seconds, &r.controller_idle, &r.simulator_idle);
    finish_sleep_floor(bare_sleep);
    r.sleep_loop_idle = bare_sleep.cpu_percent;

    send_byte(controller, controller.terminal.fd, '3');
    // Drops the text collected so far, so that a match below can only come from output read after
    // the key was sent.
    controller.out_text.clear();
    // An 'x' is an LED event, so seeing it proves that the key reached the simulator and that its
    // blinking came back to the controller's screen.
    if (!kvo_test::wait_for_text(ttys, controller, "received: 'x'", at_ns(now_ns() + 5000 * ms_ns))) {
        fail_with(controller, "no LED event on the status line");
    }
    // Keeps the switch to blinking itself out of the measured window.
    idle_for(ttys, 500 * ms_ns);
    cpu_percent(ttys, controller, simulator, opt.cpu_seconds, &r.controller_blinking, &r.simulator_blinking);
    return r;
}

memory_results run_memory(const options& opt, const kvo_test::temp_dir& dir)
{
    memory_results r;
    std::vector<child_process> children;
    children.reserve(static_cast<std::size_t>(3 * opt.memory_starts));
    for (int i = 0; i < opt.memory_starts; ++i) {
        const fifo_pair pipes = make_fifos(dir, "memory" + std::to_string(i));
        children.push_back(kvo_test::spawn_on_pty(opt.simulator, {pipes.command, pipes.reply}));
        children.push_back(kvo_test::spawn_on_pty(opt.controller, {pipes.reply, pipes.command}));
        // On a terminal as well, so that its stdio is set up as the programs' is.
        children.push_back(kvo_test::spawn_on_pty(opt.minimal, {}));
    }
    // Filled only after the last push_back, because it holds pointers into `children`, which a
    // reallocation would leave dangling.
    child_set ttys;
    for (child_process& child : children) {
        ttys.push_back(&child);
    }
    // One deadline for all the starts together, not ten seconds for each.
    const std::int64_t deadline = now_ns() + 10000 * ms_ns;
    // The children lie in threes: simulator at i, controller at i + 1, minimal program at i + 2.
    // Nine starts make 27 children, and i runs 0, 3, ... 24. A change to the order of the spawns
    // above must be carried into both loops.
    for (std::size_t i = 0; i < children.size(); i += 3) {
        if (!kvo_test::wait_for_text(ttys, children[i + 1], "ticker =", at_ns(deadline))) {
            fail_with(children[i + 1], "no status line");
        }
        if (!kvo_test::wait_for_text(ttys, children[i + 2], "minimal: ready", at_ns(deadline))) {
            fail_with(children[i + 2], "did not start");
        }
        // Sets this pair blinking, so that the peak also covers the traffic of LED events and not
        // just the start.
        send_byte(children[i + 1], children[i + 1].terminal.fd, '1');
    }
    // Past the first five-second window, so that every path of the programs has run.
    idle_for(ttys, 6000 * ms_ns);
    for (std::size_t i = 0; i < children.size(); i += 3) {
        // Read while the children are still running, since a process's memory figures go away when
        // it exits.
        r.simulator_kb.push_back(kvo_test::peak_rss_kb(children[i].pid));
        r.controller_kb.push_back(kvo_test::peak_rss_kb(children[i + 1].pid));
        r.minimal_kb.push_back(kvo_test::peak_rss_kb(children[i + 2].pid));
        // One start with the library mapped is enough to set the flag, and later starts cannot
        // clear it.
        r.simulator_cxx_runtime |= kvo_test::maps_contain(children[i].pid, cxx_runtime);
        r.controller_cxx_runtime |= kvo_test::maps_contain(children[i + 1].pid, cxx_runtime);
        r.minimal_cxx_runtime |= kvo_test::maps_contain(children[i + 2].pid, cxx_runtime);
    }
    return r;
}

}  // namespace kvo_bench
