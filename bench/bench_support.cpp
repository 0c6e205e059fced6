#include "bench_support.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kvo_bench {

std::int64_t now_ns()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void die(const std::string& what)
{
    std::fprintf(stderr, "kvo_bench: %s (%s)\n", what.c_str(), std::strerror(errno));
    std::exit(2);
}

temp_dir::temp_dir()
{
    char pattern[] = "/tmp/kvo-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        die("mkdtemp");
    }
    path = pattern;
}

temp_dir::~temp_dir()
{
    DIR* dir = opendir(path.c_str());
    if (dir != nullptr) {
        while (const dirent* entry = readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
                unlink(file(entry->d_name).c_str());
            }
        }
        closedir(dir);
    }
    rmdir(path.c_str());
}

std::string temp_dir::fifo(const std::string& name) const
{
    const std::string p = file(name);
    if (mkfifo(p.c_str(), 0600) != 0) {
        die("mkfifo " + p);
    }
    return p;
}

pty_child spawn_on_pty(const std::string& name, const std::string& err_path, const std::function<void()>& child_main)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        die("posix_openpt");
    }
    const std::string slave_path = ptsname(master);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        die("fork");
    }
    if (pid == 0) {
        setsid();
        // The first terminal a session leader opens becomes its controlling terminal.
        const int slave = open(slave_path.c_str(), O_RDWR);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (slave < 0 || err < 0) {
            _exit(126);
        }
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, STDIN_FILENO);
        dup2(slave, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        for (int fd = STDERR_FILENO + 1; fd < 1024; ++fd) {
            close(fd);
        }
        signal(SIGPIPE, SIG_DFL);
        child_main();
        _exit(127);
    }
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    pty_child child;
    child.name = name;
    child.pid = pid;
    child.master = master;
    child.err_path = err_path;
    return child;
}

pty_child exec_on_pty(const std::string& name, const std::string& err_path, const std::string& program,
                      const std::vector<std::string>& args)
{
    // Built before the fork: the child only execs.
    std::vector<std::string> storage{program};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : storage) {
        argv.push_back(s.data());
    }
    argv.push_back(nullptr);
    return spawn_on_pty(name, err_path, [&argv] {
        execv(argv[0], argv.data());
        std::fprintf(stderr, "exec %s: %s\n", argv[0], std::strerror(errno));
    });
}

void stop_child(pty_child& child)
{
    if (child.pid > 0) {
        kill(child.pid, SIGKILL);
        int status = 0;
        waitpid(child.pid, &status, 0);
        child.pid = -1;
    }
    if (child.master >= 0) {
        close(child.master);
        child.master = -1;
    }
}

namespace {

void drain(pty_child& child)
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(child.master, buffer, sizeof buffer);
        if (n <= 0) {
            // EIO: the child's side is closed (it ended).
            child.hung_up = child.hung_up || n == 0 || errno == EIO;
            return;
        }
        child.last_read_ns = now_ns();
        // Only the recent output matters; what was drawn long ago is let go.
        if (child.text.size() > (1U << 16)) {
            child.text.erase(0, child.text.size() - 4096);
        }
        child.text.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace

bool pump(terminals& ttys, int fd, std::int64_t deadline_ns)
{
    std::vector<pollfd> entries;
    for (const pty_child* child : ttys) {
        // A negative descriptor is skipped by poll: a terminal that hung up would report it at
        // once on every call and turn each wait into a busy loop.
        entries.push_back({child->hung_up ? -1 : child->master, POLLIN, 0});
    }
    if (fd >= 0) {
        entries.push_back({fd, POLLIN, 0});
    }
    const std::int64_t left = deadline_ns - now_ns();
    timespec timeout{};
    if (left > 0) {
        timeout.tv_sec = left / 1000000000;
        timeout.tv_nsec = left % 1000000000;
    }
    if (ppoll(entries.data(), entries.size(), &timeout, nullptr) < 0 && errno != EINTR) {
        die("ppoll");
    }
    for (std::size_t i = 0; i < ttys.size(); ++i) {
        if ((entries[i].revents & POLLIN) != 0) {
            drain(*ttys[i]);
        } else if ((entries[i].revents & (POLLHUP | POLLERR)) != 0) {
            ttys[i]->hung_up = true;
        }
    }
    return fd >= 0 && (entries.back().revents & POLLIN) != 0;
}

bool wait_readable(terminals& ttys, int fd, std::int64_t deadline_ns)
{
    do {
        if (pump(ttys, fd, deadline_ns)) {
            return true;
        }
    } while (now_ns() < deadline_ns);
    return false;
}

void idle_for(terminals& ttys, std::int64_t duration_ns)
{
    const std::int64_t end = now_ns() + duration_ns;
    while (now_ns() < end) {
        pump(ttys, -1, end);
    }
}

bool wait_text(terminals& ttys, pty_child& child, const std::string& needle, std::int64_t deadline_ns)
{
    while (child.text.find(needle) == std::string::npos) {
        if (now_ns() >= deadline_ns) {
            return false;
        }
        pump(ttys, -1, deadline_ns);
    }
    return true;
}

int open_fifo_read(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        die("open " + path);
    }
    return fd;
}

int open_fifo_write(terminals& ttys, const std::string& path, std::int64_t deadline_ns)
{
    for (;;) {
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            return fd;
        }
        if (errno != ENXIO || now_ns() >= deadline_ns) {
            die("open for writing " + path);
        }
        idle_for(ttys, ms_ns);
    }
}

void write_byte(int fd, char byte)
{
    if (write(fd, &byte, 1) != 1) {
        die("write");
    }
}

unsigned char read_byte(int fd)
{
    unsigned char byte = 0;
    if (read(fd, &byte, 1) != 1) {
        die("read");
    }
    return byte;
}

std::int64_t cpu_ns(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr) {
        return -1;
    }
    std::int64_t total = 0;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        std::ifstream stat(tasks + "/" + entry->d_name + "/schedstat");
        std::int64_t on_cpu = 0;
        if (stat >> on_cpu) {
            total += on_cpu;
        }
    }
    closedir(dir);
    return total;
}

long peak_rss_kb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

bool maps_contain(pid_t pid, const std::string& needle)
{
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find(needle) != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace kvo_bench
