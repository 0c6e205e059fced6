// The debug unit's settings at start, on a record of the test's own: whatever a debugger left in
// DBGMCU_CR's low-power bits (OpenOCD sets all three), each start leaves the image's own, and the
// debugger's trace settings and watchdog freezes stay.

#include "debug_unit.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t trace_io_enable = 1u << 5;  // TRACE_IOEN, a debugger's
constexpr uint32_t wwdg_stop = 1u << 11;       // DBG_WWDG_STOP, which OpenOCD sets with DBG_IWDG_STOP

TEST(FirmwareDebugUnit, StartLeavesTheImagesLowPowerBitsAndKeepsTheRest)
{
    const struct {
        const char* name;
        uint32_t cr_before;
        uint32_t low_power;
        uint32_t cr_after;
    } cases[] = {
        {"after OpenOCD", 7, 0, 0},
        {"after OpenOCD, a debugging image", 7, dbgmcu_cr_dbg_sleep, dbgmcu_cr_dbg_sleep},
        {"after power-on", 0, 0, 0},
        {"after power-on, a debugging image", 0, dbgmcu_cr_dbg_sleep, dbgmcu_cr_dbg_sleep},
        {"with tracing on", trace_io_enable | dbgmcu_cr_dbg_stop, 0, trace_io_enable},
    };
    for (const auto& c : cases) {
        dbgmcu_registers debug{};
        debug.cr = c.cr_before;
        debug.apb1_fz = wwdg_stop;
        start_debug_unit(debug, c.low_power);
        EXPECT_EQ(debug.cr, c.cr_after) << c.name;
        EXPECT_EQ(debug.apb1_fz, wwdg_stop | dbgmcu_apb1_fz_dbg_iwdg_stop) << c.name;
    }
}

}  // namespace
