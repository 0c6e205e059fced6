/*
 * Turns errno into exceptions and deadlines into poll timeouts for the support library.
 */
#include "support_internal.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace kvo_test::detail {

void fail(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

int remaining_ms(clock_type::time_point end)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock_type::now()).count();
    // A negative timeout would make poll wait without limit.
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace kvo_test::detail
