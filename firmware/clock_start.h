// The clock the board runs on, chosen once at start. A Nucleo's ST-LINK gives the chip an 8 MHz
// clock on its HSE input, from the ST-LINK's crystal: far steadier than the HSI the chip starts
// on (1 % at room temperature, more over temperature), which a serial line at 115200 baud can
// barely afford. So the start tries HSE in bypass mode (an external clock, no crystal to drive)
// and switches to it, or stays on the HSI when no clock comes (a board without it, or QEMU, whose
// RCC never says ready). Written on register records, so that the host can run it.
#pragma once

#include "clock_plan.h"
#include "stm32f4.h"

#include <stdint.h>

/// The clock chosen.
enum class clock_source { hsi, hse };

/// How many times the start reads a flag before it gives up on it: at 16 MHz 22 to 41 ms
/// (register_poll_cycles_min and _max). A clock from outside is ready within six of its cycles once
/// it runs; the rest is for an ST-LINK that comes out of its own reset later than the chip.
constexpr unsigned clock_flag_polls = 50000;

/// The longest the start waits on flags in all, in microseconds on a core at `sysclk_hz`: HSE's
/// ready flag, then the switch's. Both run on the clock the chip starts on: once it runs on HSE
/// the switch's flag has come.
constexpr uint32_t clock_start_wait_us_max(uint32_t sysclk_hz)
{
    return static_cast<uint32_t>(uint64_t{2} * clock_flag_polls * register_poll_cycles_max * 1000000 / sysclk_hz);
}

/// Whether `(reg & mask) == value` within clock_flag_polls reads.
inline bool clock_flag_comes(const volatile uint32_t& reg, uint32_t mask, uint32_t value)
{
    for (unsigned i = 0; i < clock_flag_polls; ++i) {
        if ((reg & mask) == value) {
            return true;
        }
    }
    return false;
}

/// The PPRE bits for an APB divider of 1, 2, 4, 8 or 16.
constexpr uint32_t apb_divider_bits(uint32_t divider)
{
    uint32_t bits = 0;
    for (uint32_t d = divider; d > 1; d /= 2) {
        bits = bits == 0 ? 4 : bits + 1;
    }
    return bits;
}

/// Sets the flash's wait states, the caches' bits kept.
inline void set_flash_latency(flash_registers& flash, uint32_t latency)
{
    flash.acr = (flash.acr & ~flash_acr_latency_mask) | latency;
    // Read back, as RM0368 asks, before the clock it is for runs.
    read_back(flash.acr);
}

/// Turns HSE off again, its clock security and bypass too, as it was at reset: the security first,
/// so that it never takes HSE stopping on purpose for a loss.
inline void stop_hse(rcc_registers& rcc)
{
    rcc.cr = rcc.cr & ~rcc_cr_csson;
    rcc.cr = rcc.cr & ~rcc_cr_hseon;
    rcc.cr = rcc.cr & ~rcc_cr_hsebyp;
}

/// Called on the HSI as it is at reset (undivided buses, no wait states): switches to HSE in
/// bypass mode with the buses and wait states of `hse` once HSE says it is ready, within a
/// bounded wait. Returns the clock the chip then runs on; on the HSI, RCC and flash are as they
/// were. On HSE the clock security system is on: from HSE's ready flag on, the NMI handles a
/// loss (clock_loss.h), the one that comes before the switch too.
inline clock_source start_clock(rcc_registers& rcc, flash_registers& flash, const clock_plan& hse)
{
    // HSEBYP may be changed only while HSE is off, so it comes first. CSSON in the same write as
    // HSEON (RM0368 6.2.7): the detector arms itself once HSE is ready, and no moment on HSE goes
    // unwatched.
    rcc.cr = rcc.cr | rcc_cr_hsebyp;
    rcc.cr = rcc.cr | rcc_cr_hseon | rcc_cr_csson;
    if (!clock_flag_comes(rcc.cr, rcc_cr_hserdy, rcc_cr_hserdy)) {
        stop_hse(rcc);
        return clock_source::hsi;
    }
    // A faster clock needs its wait states before it runs, a slower one may have them after.
    const uint32_t latency_before = flash.acr & flash_acr_latency_mask;
    if (hse.flash_latency > latency_before) {
        set_flash_latency(flash, hse.flash_latency);
    }
    const uint32_t keep = ~(rcc_cfgr_sw_mask | rcc_cfgr_hpre_mask | rcc_cfgr_ppre_mask << rcc_cfgr_ppre1_shift |
                            rcc_cfgr_ppre_mask << rcc_cfgr_ppre2_shift);
    const uint32_t others = rcc.cfgr & keep;
    rcc.cfgr = others | apb_divider_bits(hse.apb1_divider) << rcc_cfgr_ppre1_shift |
               apb_divider_bits(hse.apb2_divider) << rcc_cfgr_ppre2_shift | rcc_cfgr_sw_hse;
    if (!clock_flag_comes(rcc.cfgr, rcc_cfgr_sws_mask, rcc_cfgr_sws_hse)) {
        rcc.cfgr = others;  // SW 00: the HSI
        set_flash_latency(flash, latency_before);
        stop_hse(rcc);
        return clock_source::hsi;
    }
    set_flash_latency(flash, hse.flash_latency);
    return clock_source::hse;
}
