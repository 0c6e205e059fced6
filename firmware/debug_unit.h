// The debug unit's settings, which outlive every reset but a power-on: what a debugger left in
// DBGMCU_CR (OpenOCD's stm32f4x.cfg sets DBG_SLEEP, DBG_STOP and DBG_STANDBY whenever it examines
// the chip) holds until the board is unplugged, unless each start sets it again.
#pragma once

#include "stm32f4.h"

#include <stdint.h>

/// DBGMCU_CR's three low-power bits as each start leaves them: all clear, or in an image built for
/// a debugger DBG_SLEEP alone, which keeps the debug port clocked while the core sleeps between
/// passes. With DBG_SLEEP an F4 may fetch a wrong instruction on waking from a wfi
/// (firmware/README.md names the erratum); the firmware enters neither Stop nor Standby.
#if defined(KVO_FW_DEBUG_SLEEP)
constexpr uint32_t image_debug_low_power = dbgmcu_cr_dbg_sleep;
#else
constexpr uint32_t image_debug_low_power = 0;
#endif

/// Writes `low_power` into DBGMCU_CR's three low-power bits, a debugger's trace settings above them
/// kept, and has the watchdog stop while a debugger halts the core.
inline void start_debug_unit(dbgmcu_registers& debug, uint32_t low_power)
{
    debug.cr = (debug.cr & ~dbgmcu_cr_low_power_mask) | low_power;
    debug.apb1_fz = debug.apb1_fz | dbgmcu_apb1_fz_dbg_iwdg_stop;
}
