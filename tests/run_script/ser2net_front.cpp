// ser2net in front of a device, for the shell tests of the run command: the support library's
// start_ser2net, which finds free ports and waits until both accepters listen. Prints the two
// addresses on one line ("rfc2217://127.0.0.1:P tcp://127.0.0.1:Q"), then keeps ser2net's debug
// output drained (a full pipe would stall it) until SIGTERM, SIGINT or SIGHUP, and stops it.
// Exit status 77 when ser2net is not installed, 1 when it did not start.
// Usage: ser2net_front DEVICE
#include "ser2net_server.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>

namespace {

volatile std::sig_atomic_t stop_asked = 0;

void ask_stop(int) { stop_asked = 1; }

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: ser2net_front DEVICE\n");
        return 2;
    }
    if (kvo_test::ser2net_program().empty()) {
        std::fprintf(stderr, "ser2net is not installed\n");
        return 77;
    }
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        std::signal(signal, ask_stop);
    }
    try {
        const kvo_test::temp_dir dir("kvo-ser2net-front");
        kvo_test::ser2net_server server = kvo_test::start_ser2net(dir, argv[1]);
        std::printf("%s %s\n", server.rfc2217_address().c_str(), server.raw_address().c_str());
        std::fflush(stdout);
        while (stop_asked == 0) {
            kvo_test::pump(server.process, std::chrono::milliseconds(200));
        }
        kvo_test::stop_ser2net(server);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ser2net_front: %s\n", error.what());
        return 1;
    }
    return 0;
}
