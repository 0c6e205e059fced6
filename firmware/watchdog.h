// The independent watchdog: started once, first of all at reset, and fed once per pass, so that a
// firmware that stops passing (a wait that never ends, a fault, in the start too) is reset within
// about a second. Its clock, the LSI, is only roughly 32 kHz (17 to 47 kHz, datasheet): the
// timeout is 0.7 to 1.9 s, always far beyond a pass.
#pragma once

#include "board_rules.h"
#include "stm32f4.h"

#include <stdint.h>

/// The LSI's typical frequency, and its range over chips, voltage and temperature.
constexpr uint32_t lsi_hz = 32000;
/// The slowest LSI.
constexpr uint32_t lsi_min_hz = 17000;
/// The fastest LSI.
constexpr uint32_t lsi_max_hz = 47000;
/// The timeout at the typical LSI.
constexpr uint32_t watchdog_timeout_ms = 1000;

/// PR 3: the LSI divided by 32, one count a millisecond at 32 kHz.
constexpr uint32_t watchdog_prescaler = 3;
/// The LSI's divider that PR 3 gives.
constexpr uint32_t watchdog_divider = 4u << watchdog_prescaler;
/// The count the watchdog starts from at each feed.
constexpr uint32_t watchdog_reload = lsi_hz / watchdog_divider * watchdog_timeout_ms / 1000 - 1;
static_assert(watchdog_reload <= iwdg_reload_max, "the reload has 12 bits");

/// The timeout in milliseconds on an LSI of `hz`.
constexpr uint32_t watchdog_timeout_ms_at(uint32_t hz)
{
    return static_cast<uint32_t>(uint64_t{watchdog_reload + 1} * watchdog_divider * 1000 / hz);
}
static_assert(watchdog_timeout_ms_at(lsi_hz) == watchdog_timeout_ms);
static_assert(watchdog_timeout_ms_at(lsi_max_hz) >= 50 * board_pass_ms, "the fastest LSI still waits many passes");

/// The timeout at an LSI of `hz` while the settings at reset hold (PR 0: the LSI divided by 4, a
/// reload of 4096 counts): from the start until the new ones have landed.
constexpr uint32_t watchdog_reset_timeout_ms_at(uint32_t hz)
{
    return static_cast<uint32_t>(uint64_t{iwdg_reload_max + 1} * 4 * 1000 / hz);
}

/// Reads of the status before the start gives up waiting for the new settings to land (they take
/// up to five LSI cycles, some 0.3 ms). Bounded: QEMU's watchdog reads 0, a stuck one would hang
/// the start.
constexpr unsigned watchdog_update_polls = 100000;

/// The longest that wait lasts, in microseconds on a core at `sysclk_hz`.
constexpr uint32_t watchdog_update_wait_us_max(uint32_t sysclk_hz)
{
    return static_cast<uint32_t>(uint64_t{watchdog_update_polls} * register_poll_cycles_max * 1000000 / sysclk_hz);
}

/// Starts the watchdog with the timeout above and feeds it once. The first thing the chip does
/// after a reset (startup.cpp): its waits for the new settings run under the settings at reset.
inline void start_watchdog(iwdg_registers& watchdog)
{
    watchdog.kr = iwdg_key_start;  // starts the LSI too
    watchdog.kr = iwdg_key_unlock;
    watchdog.pr = watchdog_prescaler;
    watchdog.rlr = watchdog_reload;
    for (unsigned i = 0; i < watchdog_update_polls && watchdog.sr != 0; ++i) {
    }
    watchdog.kr = iwdg_key_feed;
}

/// Starts the watchdog's count again: once per pass.
inline void feed_watchdog(iwdg_registers& watchdog)
{
    watchdog.kr = iwdg_key_feed;
}
