#include "signal_name.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace {

TEST(SignalName, NamesEachKind)
{
    struct row {
        int number;
        std::string name;
    };
    const row rows[] = {
        {SIGINT, "SIGINT"},
        {SIGTERM, "SIGTERM"},
        {SIGSTKFLT, "SIGSTKFLT"},
        // The C library's own real-time signals come before SIGRTMIN; the program's count from it.
        {SIGRTMIN, "SIGRTMIN+0"},
        {SIGRTMIN + 3, "SIGRTMIN+3"},
        {SIGRTMAX, "SIGRTMIN+" + std::to_string(SIGRTMAX - SIGRTMIN)},
        {SIGRTMAX + 1, "signal " + std::to_string(SIGRTMAX + 1)},
    };
    for (const row& r : rows) {
        EXPECT_EQ(signal_name(r.number).text, r.name) << r.number;
    }
}

}  // namespace
