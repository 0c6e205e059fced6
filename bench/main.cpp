// The benchmark: starts the real programs on FIFOs in a private directory, the controller on a
// pseudo-terminal, times each hop beside a minimal relay doing the same hop in the same run (the
// link's beside socat), and prints one table and which targets are met. Figures from different
// runs or machines are not comparable; the ratios within one run are.
#include "bench_runs.h"
#include "report.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#ifdef __linux__
#include <sys/prctl.h>
#endif

using namespace kvo_bench;

namespace {

[[noreturn]] void usage()
{
    std::fprintf(stderr,
                 "Usage: kvo_bench [--quick] [--seed N] [--controller PATH] [--simulator PATH] [--minimal PATH]\n"
                 "                 [--link PATH] [--socat PATH]\n"
                 "  --quick  fewer samples and shorter windows: a check that it runs, not figures to keep\n");
    std::exit(2);
}

options parse(int argc, char* argv[])
{
    options opt;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--quick") {
            opt.keys = opt.replies = 40;
            opt.link_bytes = 100;
            opt.answers = 60;
            opt.blink_seconds = 2;
            opt.cpu_seconds = 2;
            opt.memory_starts = 3;
        } else if (arg == "--seed" && has_value) {
            opt.seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        } else if (arg == "--controller" && has_value) {
            opt.controller = argv[++i];
        } else if (arg == "--simulator" && has_value) {
            opt.simulator = argv[++i];
        } else if (arg == "--minimal" && has_value) {
            opt.minimal = argv[++i];
        } else if (arg == "--link" && has_value) {
            opt.link = argv[++i];
        } else if (arg == "--socat" && has_value) {
            opt.socat = argv[++i];
        } else {
            usage();
        }
    }
    return opt;
}

}  // namespace

int main(int argc, char* argv[])
{
    const options opt = parse(argc, argv);
    rng.seed(opt.seed);
#ifdef __linux__
    // The benchmark's own timed waits (the gaps) should end when asked, not up to 50 us later.
    prctl(PR_SET_TIMERSLACK, 1UL);
#endif
    try {
        const std::string load_before = load_average();
        const machine_times before = machine_now();
        const kvo_test::temp_dir dir("kvo-bench");
        std::fprintf(stderr, "kvo_bench: controller hops...\n");
        const controller_results c = run_controller_hops(opt);
        std::fprintf(stderr, "kvo_bench: link hops beside socat...\n");
        const link_results l = run_link_hops(opt, dir);
        std::fprintf(stderr, "kvo_bench: link hops through ser2net beside socat...\n");
        const network_results n = run_network_hops(opt, dir);
        std::fprintf(stderr, "kvo_bench: board's answer and blinking...\n");
        const board_results b = run_board(opt, dir);
        std::fprintf(stderr, "kvo_bench: CPU and memory...\n");
        const cost_results k = run_costs(opt, dir);
        std::fprintf(stderr, "kvo_bench: peak memory...\n");
        const memory_results m = run_memory(opt, dir);
        report(opt, load_before, before, c, l, n, b, k, m);
    } catch (const std::exception& failure) {
        // Thrown, not exited: the children of the run that failed are ended and the temp dirs
        // removed on the way here.
        std::fprintf(stderr, "kvo_bench: %s\n", failure.what());
        return 2;
    }
    // Missed targets are findings, not failures of the benchmark.
    return 0;
}
