// Each image's clocks, from the clock code it runs: the HSI it starts on, or HSE when that comes.
// Shared by the firmware's loop and its fault path, which may run before the loop has chosen.
#pragma once

#include "clock_plan.h"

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

/// The fastest core clock the image can run on: what a wait counted in polls is worked out for,
/// so that on a slower clock it lasts longer, never shorter.
constexpr uint32_t image_fastest_sysclk_hz =
    image_hsi_plan.sysclk_hz > image_hse_plan.sysclk_hz ? image_hsi_plan.sysclk_hz : image_hse_plan.sysclk_hz;
