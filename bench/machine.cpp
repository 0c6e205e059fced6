// What the report tells about the machine and how busy it was, from /proc.
#include "report.h"

#include <ctime>
#include <fstream>

namespace kvo_bench {

std::string cpu_model()
{
    std::ifstream info("/proc/cpuinfo");
    std::string line;
    while (std::getline(info, line)) {
        // A line looks like "model name : X", so the text two characters past the colon is the
        // bare name.
        if (line.rfind("model name", 0) == 0) {
            return line.substr(line.find(':') + 2);
        }
    }
    // Not every architecture's cpuinfo has a "model name" line, and the file may not open.
    return "unknown";
}

std::string load_average()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

machine_times machine_now()
{
    // The first line sums all cores since boot, in clock ticks, so only the difference of two
    // readings describes a run. Waiting for I/O counts as idle.
    std::ifstream in("/proc/stat");
    std::string cpu;
    double user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
    in >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal;
    return {user + nice + system + irq + softirq, idle + iowait, steal};
}

std::string utc_now()
{
    const std::time_t t = std::time(nullptr);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", std::gmtime(&t));
    return text;
}

}  // namespace kvo_bench
