// No core dump in the build tree from a program that a test ends by a signal whose default dumps
// core (SIGQUIT, SIGXCPU, SIGXFSZ): the limit, inherited by what the test starts, is set to 0 for
// as long as the guard lives, and put back after.
#pragma once

#include <sys/resource.h>

namespace kvo_test {

struct no_core_dumps {
    rlimit before{};
    no_core_dumps()
    {
        getrlimit(RLIMIT_CORE, &before);
        rlimit none = before;
        none.rlim_cur = 0;
        setrlimit(RLIMIT_CORE, &none);
    }
    ~no_core_dumps() { setrlimit(RLIMIT_CORE, &before); }
    no_core_dumps(const no_core_dumps&) = delete;
    no_core_dumps& operator=(const no_core_dumps&) = delete;
};

}  // namespace kvo_test
