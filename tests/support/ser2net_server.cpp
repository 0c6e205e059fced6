/*
 * Runs ser2net for a test and hands it over only once it really listens. Both start functions lead
 * to start_serving, which picks ports, writes the configuration, spawns the program and polls
 * /proc until each port belongs to that process. Since a port found free can be taken before
 * ser2net binds it, a clash ends that process and starts another attempt, up to ten in all.
 * Failures to start are thrown as runtime_error.
 */
#include "ser2net_server.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kvo_test {

namespace {

// A port of 127.0.0.1 that was free a moment ago.
int free_port()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The address still has port 0 here, so bind lets the kernel choose one and getsockname reads
    // back which. Closing the socket frees the port for ser2net, but for anyone else as well.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("no free port on 127.0.0.1");
    }
    close(fd);
    return ntohs(address.sin_port);
}

// The inodes of the sockets that listen on 127.0.0.1:`port`, from /proc/net/tcp.
std::vector<std::string> listening_inodes(int port)
{
    std::ifstream table("/proc/net/tcp");
    char local[32];
    snprintf(local, sizeof local, "0100007F:%04X", port);
    std::vector<std::string> inodes;
    std::string line;
    // Drops the heading line.
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, address, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> address >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        // State 0A is LISTEN; connections on the same local port have other states and are passed
        // over.
        if (address == local && state == "0A") {
            inodes.push_back(inode);
        }
    }
    return inodes;
}

// Whether `pid` holds a socket that listens on the port: ser2net's own, not another program's.
bool listens(pid_t pid, int port)
{
    const std::vector<std::string> inodes = listening_inodes(port);
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* const fds = opendir(dir.c_str());
    if (fds == nullptr) {
        return false;
    }
    bool found = false;
    while (const dirent* entry = readdir(fds)) {
        char target[64] = {};
        const std::string path = dir + "/" + entry->d_name;
        // Skips "." and "..", which are no links, and descriptors closed since they were listed.
        // The zeroed buffer, filled to at most one byte less than its size, stays terminated.
        if (readlink(path.c_str(), target, sizeof target - 1) <= 0) {
            continue;
        }
        for (const std::string& inode : inodes) {
            found = found || std::string(target) == "socket:[" + inode + "]";
        }
    }
    closedir(fds);
    return found;
}

// Writes two connections for each device, both with the same connector, and replaces the file of
// an earlier attempt. `ports` must have an entry for every device.
void write_config(const std::string& path, const std::vector<std::string>& devices,
                  const std::vector<ser2net_ports>& ports)
{
    std::ofstream out(path);
    const std::string options = "  options: {max-connections: 1, kickolduser: false, chardelay: false}\n";
    out << "%YAML 1.1\n---\n";
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const std::string connector = "serialdev(nouucplock=true)," + devices[i] + ",115200n81,local,nobreak";
        // Keeps the anchors distinct: the first device gets board-2217 and board-raw, the second
        // board1-2217 and board1-raw.
        const std::string n = i == 0 ? "" : std::to_string(i);
        out << "connection: &board" << n << "-2217\n  accepter: telnet(rfc2217),tcp(nodelay),127.0.0.1," << ports[i].rfc2217_port
            << "\n"
            << "  connector: " << connector << "\n"
            << options << "connection: &board" << n << "-raw\n  accepter: tcp(nodelay),127.0.0.1," << ports[i].raw_port << "\n"
            << "  connector: " << connector << "\n"
            << options;
    }
}

// Ports that were free a moment ago, two a device and no two alike; or the ones given.
std::vector<ser2net_ports> pick_ports(std::size_t devices, int rfc2217_port, int raw_port)
{
    // Given ports make a single pair whatever `devices` says, which fits because only the
    // one-device start passes them on.
    if (rfc2217_port != 0) {
        return {ser2net_ports{rfc2217_port, raw_port}};
    }
    std::vector<int> taken;
    // free_port closes its socket before it returns, so the kernel may offer the same port again;
    // remembering those handed out keeps all ports of one configuration different.
    const auto fresh = [&taken] {
        for (;;) {
            const int port = free_port();
            if (std::find(taken.begin(), taken.end(), port) == taken.end()) {
                taken.push_back(port);
                return port;
            }
        }
    };
    std::vector<ser2net_ports> ports;
    for (std::size_t i = 0; i < devices; ++i) {
        const int rfc2217 = fresh();
        ports.push_back(ser2net_ports{rfc2217, fresh()});
    }
    return ports;
}

// Needs at least one device, as the first one's ports are copied into the server's own fields.
ser2net_server start_serving(const temp_dir& dir, const std::vector<std::string>& devices, int rfc2217_port,
                             int raw_port)
{
    const std::string program = ser2net_program();
    if (program.empty()) {
        throw std::runtime_error("ser2net is not installed");
    }
    const bool given = rfc2217_port != 0;
    for (int attempt = 0; attempt < 10; ++attempt) {
        ser2net_server server;
        server.config = dir.file("ser2net.yaml");
        // Picked anew at each attempt, so a clash on free ports is followed by other ports; given
        // ports stay the same.
        server.devices = pick_ports(devices.size(), rfc2217_port, raw_port);
        server.rfc2217_port = server.devices[0].rfc2217_port;
        server.raw_port = server.devices[0].raw_port;
        write_config(server.config, devices, server.devices);
        server.process = spawn_with_pipes(program, {"-n", "-d", "-c", server.config});
        const auto end = std::chrono::steady_clock::now() + (given ? 15s : 10s);
        bool clash = false;
        while (std::chrono::steady_clock::now() < end && !clash) {
            bool all = true;
            for (const ser2net_ports& ports : server.devices) {
                // Checking the owner of the socket matters on a restart, when the port may still
                // be held by the old server: a mere listener there would look like success.
                all = all && listens(server.process.pid, ports.rfc2217_port) &&
                      listens(server.process.pid, ports.raw_port);
            }
            if (all) {
                return server;
            }
            // Gathers the stderr text searched below and also paces the polling.
            pump(server.process, 20ms);
            // Another program took the port in between: another pair, or for a restart a wait
            // for the old one to let it go.
            clash = server.process.err_text.find("Unable to startup network port") != std::string::npos;
        }
        // Ends this attempt's process before the next one starts or the error is thrown. Only a
        // clash is tried again; running out of time is final and reports what ser2net wrote.
        stop_ser2net(server);
        if (!clash) {
            throw std::runtime_error("ser2net did not listen in time: " + server.process.err_text);
        }
        if (given) {
            usleep(200000);
        }
    }
    throw std::runtime_error("ser2net found no free port");
}

}  // namespace

std::string ser2net_ports::rfc2217_address() const
{
    return "rfc2217://127.0.0.1:" + std::to_string(rfc2217_port);
}

std::string ser2net_ports::raw_address() const
{
    return "tcp://127.0.0.1:" + std::to_string(raw_port);
}

std::string ser2net_server::rfc2217_address() const
{
    return ser2net_ports{rfc2217_port, raw_port}.rfc2217_address();
}

std::string ser2net_server::raw_address() const
{
    return ser2net_ports{rfc2217_port, raw_port}.raw_address();
}

std::string ser2net_program()
{
    // The first of these paths that this user may execute wins; PATH is not searched.
    for (const char* path : {"/usr/sbin/ser2net", "/usr/bin/ser2net", "/usr/local/sbin/ser2net"}) {
        if (access(path, X_OK) == 0) {
            return path;
        }
    }
    return "";
}

ser2net_server start_ser2net(const temp_dir& dir, const std::string& device, int rfc2217_port, int raw_port)
{
    return start_serving(dir, {device}, rfc2217_port, raw_port);
}

ser2net_server start_ser2net(const temp_dir& dir, const std::vector<std::string>& devices)
{
    return start_serving(dir, devices, 0, 0);
}

void stop_ser2net(ser2net_server& server)
{
    // Nothing was started, or it has been reaped already: its pid may by now belong to another
    // process, which must not get the signal.
    if (server.process.pid <= 0 || server.process.reaped) {
        return;
    }
    kill(server.process.pid, SIGTERM);
    // SIGTERM gets five seconds to work; after SIGKILL a second wait is needed to reap the
    // process.
    if (!wait_exit(server.process, 5s)) {
        kill(server.process.pid, SIGKILL);
        wait_exit(server.process, 5s);
    }
}

}  // namespace kvo_test
