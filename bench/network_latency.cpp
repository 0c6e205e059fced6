// The link's two hops through ser2net on 127.0.0.1, in front of a board the benchmark plays on a
// pseudo-terminal: kvo-link on tcp:// beside socat on a raw port of the same ser2net, and kvo-link
// on rfc2217://, which socat cannot speak, in the same shuffled turns. ser2net serves one board to
// each of them, as docs/ser2net.yaml offers one: one user at a time, no batching of bytes.
#include "link_joins.h"

#include <stdexcept>

namespace kvo_bench {

network_results run_network_hops(const options& opt, const kvo_test::temp_dir& dir)
{
    network_results r;
    if (kvo_test::ser2net_program().empty()) {
        r.skipped = "ser2net is not installed (scripts/install-deps firmware installs it)";
        return r;
    }
    timed_join sides[3];
    timed_join& tcp = sides[0];
    timed_join& socat = sides[1];
    timed_join& rfc2217 = sides[2];
    std::vector<std::string> devices;
    for (timed_join& side : sides) {
        side.board = kvo_test::plug_pty_board();
        devices.push_back(side.board.slave_path);
    }
    kvo_test::ser2net_server server;
    try {
        server = kvo_test::start_ser2net(dir, devices);
    } catch (const std::runtime_error& failure) {
        r.skipped = failure.what();
        return r;
    }
    tcp.pipes = make_fifos(dir, "link-tcp");
    socat.pipes = make_fifos(dir, "socat-tcp");
    rfc2217.pipes = make_fifos(dir, "link-rfc2217");
    start_join(tcp, opt.link, {server.devices[0].raw_address(), tcp.pipes.command, tcp.pipes.reply});
    // The same join as on the device, to the raw port instead: socat has no telnet, and no rfc2217.
    start_join(socat, opt.socat.empty() ? on_path("socat") : opt.socat,
               {"OPEN:" + socat.pipes.command + ",rdonly!!OPEN:" + socat.pipes.reply + ",wronly",
                "TCP:127.0.0.1:" + std::to_string(server.devices[1].raw_port)});
    start_join(rfc2217, opt.link, {server.devices[2].rfc2217_address(), rfc2217.pipes.command, rfc2217.pipes.reply});
    // ser2net is on every byte's way, and on the joiners' core with them.
    const child_set ttys{&tcp.child, &socat.child, &rfc2217.child, &server.process};
    share_one_core(ttys);
    for (timed_join& side : sides) {
        check_both_ways(ttys, side);
    }
    idle_for(ttys, 200 * ms_ns);
    time_both_ways(ttys, {&tcp, &socat, &rfc2217}, opt.link_bytes);

    r.command_tcp = summarize(tcp.command_ns);
    r.command_socat = summarize(socat.command_ns);
    r.command_rfc2217 = summarize(rfc2217.command_ns);
    r.reply_tcp = summarize(tcp.reply_ns);
    r.reply_socat = summarize(socat.reply_ns);
    r.reply_rfc2217 = summarize(rfc2217.reply_ns);
    idle_for(ttys, 1000 * ms_ns);
    cpu_percent(ttys, tcp.child, socat.child, opt.cpu_seconds, &r.tcp_idle, &r.socat_idle);
    cpu_percent(ttys, rfc2217.child, server.process, opt.cpu_seconds, &r.rfc2217_idle, &r.ser2net_idle);
    kvo_test::stop_ser2net(server);
    return r;
}

}  // namespace kvo_bench
