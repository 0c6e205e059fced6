// The link's two hops, command pipe -> device and device -> reply pipe, timed in shuffled turns
// with socat doing the same join in the same run: socat is what a user would run instead. The
// benchmark plays the board on the master side of a pseudo-terminal pair and the controller on
// the FIFOs; the link runs as it is installed, without a trace or a waveform.
#include "link_joins.h"

namespace kvo_bench {

link_results run_link_hops(const options& opt, const kvo_test::temp_dir& dir)
{
    timed_join sides[2];
    timed_join& link = sides[0];
    timed_join& socat = sides[1];
    for (timed_join& side : sides) {
        side.board = kvo_test::plug_pty_board();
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
    time_both_ways(ttys, {&link, &socat}, opt.link_bytes);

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
