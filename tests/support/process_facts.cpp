/*
 * Reads facts about a process from /proc, opening the files anew at each call, so nothing is
 * cached and two calls can be compared. The text files are parsed line by line or word by word;
 * the descriptor and thread directories are walked with readdir. A process that is gone shows up
 * as a file or directory that does not open, which gives -1 or false, not an exception.
 */
#include "process_facts.h"

#include <array>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <dirent.h>
#include <unistd.h>

namespace kvo_test {

long cpu_time_ms(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return -1;
    }
    // Fields after the command name, which is in parentheses and may hold spaces.
    const auto close_paren = line.rfind(')');
    if (close_paren == std::string::npos) {
        return -1;
    }
    // Skips the parenthesis and the blank after it, so the first word read is the state, field 3
    // of the line; hence the count starts at 3.
    std::istringstream fields(line.substr(close_paren + 2));
    std::string field;
    long utime = 0;
    long stime = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) {
            utime = std::stol(field);
        } else if (index == 15) {
            stime = std::stol(field);
            break;
        }
    }
    // Multiplying before dividing keeps the fraction of a second: at 100 ticks a second, 7 + 5
    // ticks give 120 ms.
    const long ticks = sysconf(_SC_CLK_TCK);
    return (utime + stime) * 1000 / ticks;
}

std::int64_t cpu_time_ns(pid_t pid)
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
        // The first number is the time spent on the CPU. A thread that ended since readdir named
        // it fails to read and adds nothing.
        if (stat >> on_cpu) {
            total += on_cpu;
        }
    }
    closedir(dir);
    return total;
}

namespace {

// A "Name:   N kB" line of /proc/PID/status, in kB; -1 when it is not there.
long status_kb(pid_t pid, const std::string& name)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // Matches only at the start of the line. The callers' names include the colon, and strtol
        // skips the blanks and stops before "kB".
        if (line.rfind(name, 0) == 0) {
            return std::strtol(line.c_str() + name.size(), nullptr, 10);
        }
    }
    return -1;
}

}  // namespace

long peak_rss_kb(pid_t pid)
{
    return status_kb(pid, "VmHWM:");
}

long virtual_size_kb(pid_t pid)
{
    return status_kb(pid, "VmSize:");
}

bool has_open(pid_t pid, const std::string& path)
{
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR* const listing = opendir(fds.c_str());
    bool found = false;
    while (listing != nullptr && !found) {
        const dirent* const entry = readdir(listing);
        if (entry == nullptr) {
            break;
        }
        std::array<char, 4096> target{};
        const std::string link = fds + "/" + entry->d_name;
        // readlink adds no terminator, so the length bounds the string. The entries "." and ".."
        // are no links: they fail here and count as no match.
        const ssize_t length = readlink(link.c_str(), target.data(), target.size() - 1);
        found = length > 0 && path == std::string(target.data(), static_cast<std::size_t>(length));
    }
    if (listing != nullptr) {
        closedir(listing);
    }
    return found;
}

int open_descriptor_count()
{
    int count = 0;
    DIR* const fds = opendir("/proc/self/fd");
    // Counts "." and ".." and the descriptor of the listing itself too: with only 0, 1 and 2 open
    // the result is 6.
    while (fds != nullptr && readdir(fds) != nullptr) {
        ++count;
    }
    if (fds != nullptr) {
        closedir(fds);
    }
    return count;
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

}  // namespace kvo_test
