// Each image's clocks, from the clock code it runs: the HSI it starts on, or HSE when that comes.
// Shared by the firmware's loop and its fault path, which may run before the loop has chosen.
#pragma once

#include "clock_plan.h"
#include "clock_start.h"
#include "watchdog.h"

#include <stdint.h>

#if defined(KVO_FW_IMAGE_QEMU)
/// The clock the image starts on: under QEMU, QEMU's model's.
constexpr clock_plan image_hsi_plan = qemu_model_plan;
#elif defined(KVO_FW_IMAGE_NUCLEO_F401RE)
/// The clock the image starts on: a Nucleo-F401RE's HSI.
constexpr clock_plan image_hsi_plan = nucleo_hsi_plan;
static_assert(image_hsi_plan.apb1_divider == 1 && image_hsi_plan.apb2_divider == 1 &&
                  image_hsi_plan.flash_latency == 0,
              "on the HSI the firmware leaves the dividers and wait states as they are at reset");
#else
#error "define KVO_FW_IMAGE_QEMU or KVO_FW_IMAGE_NUCLEO_F401RE for the image"
#endif

/// The clock the image switches to when HSE comes. QEMU's RCC never says HSE is ready, so only a
/// real chip fed 8 MHz gets this one.
constexpr clock_plan image_hse_plan = nucleo_hse_plan;
#if defined(KVO_FW_IMAGE_NUCLEO_F401RE)
static_assert(image_hse_plan.apb1_divider == image_hsi_plan.apb1_divider &&
                  image_hse_plan.apb2_divider == image_hsi_plan.apb2_divider &&
                  image_hse_plan.flash_latency >= image_hsi_plan.flash_latency,
              "a lost HSE leaves the HSE plan's dividers and wait states to the HSI: they must suit it");
#endif

/// The start's bounded waits, all on the clock the chip starts on (watchdog.h, clock_start.h), and
/// the first pass, before the loop first feeds the watchdog: well within its shortest timeout. The
/// wait for the watchdog's own settings runs under those at reset.
constexpr uint32_t image_start_wait_us_max =
    clock_start_wait_us_max(image_hsi_plan.sysclk_hz) + board_pass_ms * 1000;
static_assert(image_start_wait_us_max < watchdog_timeout_ms_at(lsi_max_hz) * 1000 / 2,
              "the start's waits must leave the watchdog's shortest timeout a wide margin");
static_assert(watchdog_update_wait_us_max(image_hsi_plan.sysclk_hz) <
                  watchdog_reset_timeout_ms_at(lsi_max_hz) * 1000 / 2,
              "the wait for the watchdog's settings must leave its timeout at reset a wide margin");
