// ser2net, the real server, in front of a serial device of the test's: run in the foreground on
// 127.0.0.1 with a configuration file of the test's own, one telnet(rfc2217) accepter and one raw
// tcp accepter for the same device, each on a port that was free (ser2net cannot be given port 0:
// a port is found free by binding one, and another is tried when ser2net finds it taken).
#pragma once

#include "child_process.h"
#include "temp_dir.h"

#include <string>
#include <vector>

namespace kvo_test {

// One device's two accepters.
struct ser2net_ports {
    int rfc2217_port = 0;
    int raw_port = 0;

    // "rfc2217://127.0.0.1:PORT" and "tcp://127.0.0.1:PORT".
    std::string rfc2217_address() const;
    std::string raw_address() const;
};

struct ser2net_server {
    std::string config;    // the configuration file
    int rfc2217_port = 0;  // the first device's
    int raw_port = 0;
    child_process process;
    std::vector<ser2net_ports> devices;  // every device's, in the order given

    // The first device's, as ser2net_ports says.
    std::string rfc2217_address() const;
    std::string raw_address() const;
};

// The path of ser2net, or "" when it is not installed (scripts/install-deps firmware installs it).
std::string ser2net_program();

// Starts ser2net for `device` (a path it opens anew for each connection) with its configuration
// in `dir`, with max-connections 1, kickolduser false and chardelay false, and waits until both
// accepters listen. With ports given (a restart) they are used as they are. Throws when ser2net
// cannot be started in time.
ser2net_server start_ser2net(const temp_dir& dir, const std::string& device, int rfc2217_port = 0, int raw_port = 0);

// The same for several devices in one ser2net, each with two accepters of its own on free ports:
// joiners side by side through the same server.
ser2net_server start_ser2net(const temp_dir& dir, const std::vector<std::string>& devices);

// Ends it (SIGTERM, then SIGKILL) and reaps it.
void stop_ser2net(ser2net_server& server);

}  // namespace kvo_test
