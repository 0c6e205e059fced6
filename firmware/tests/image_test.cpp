// The built images as the chip runs them, read back by the cross binutils: the code that runs
// first at reset (the debug unit's low-power bits and the watchdog, before any clock register is
// written) and the fault path's counts on each clock an image runs on, against the bounds
// firmware/README.md gives. Each image's clocks are written out here, not taken from its code.

#include "image_code.h"
#include "stm32f4.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

namespace {

const image_code::binutils tools{KVO_ARM_OBJDUMP, KVO_ARM_NM};
const std::string qemu_image = KVO_QEMU_IMAGE;
const std::string nucleo_image = KVO_NUCLEO_IMAGE;
const std::string startup_probe_image = KVO_STARTUP_PROBE_IMAGE;

// The board images built for a debugger set DBG_SLEEP; the probe is never one.
constexpr uint32_t board_debug_low_power = KVO_FW_DEBUG_SLEEP_IMAGES ? 1 : 0;

struct image_case {
    const char* name;
    const std::string* path;
    uint32_t hsi_hz;  // the clock the image starts on (under QEMU, QEMU's model's)
    uint32_t hse_hz;  // the ST-LINK's, on HSE
    uint32_t debug_low_power;
};

void PrintTo(const image_case& c, std::ostream* out)
{
    *out << c.name << " image";
}

const image_case images[] = {
    {"qemu", &qemu_image, 168000000, 8000000, board_debug_low_power},
    {"nucleo", &nucleo_image, 16000000, 8000000, board_debug_low_power},
    {"startup_probe", &startup_probe_image, 168000000, 8000000, 0},
};

constexpr uint32_t dbgmcu_cr = 0xe0042004;
constexpr uint32_t dbgmcu_apb1_fz = 0xe0042008;
constexpr uint32_t iwdg_kr = 0x40003000;
constexpr uint32_t iwdg_pr = 0x40003004;
constexpr uint32_t iwdg_rlr = 0x40003008;
constexpr uint32_t all_bits = 0xffffffffu;

std::string text_of(const image_code::straight_run& run)
{
    std::ostringstream out;
    for (const auto& s : run.stores) {
        out << "\n  at 0x" << std::hex << s.instruction_at << ": ";
        if (s.address) {
            out << "[0x" << *s.address << "]";
        } else {
            out << "[unknown]";
        }
        out << " = 0x" << s.value << " (known 0x" << s.known << ")";
    }
    out << "\n  ended at: " << run.ended_at;
    return out.str();
}

class FirmwareImage : public testing::TestWithParam<image_case> {
protected:
    void SetUp() override
    {
        const std::string missing = image_code::missing_part(tools, *GetParam().path);
        if (!missing.empty()) {
            GTEST_SKIP() << missing;
        }
    }
};

// The reset vector leads to code whose first stores, before any branch, are the debug unit's and
// then the watchdog's start: nothing can run before them, and nothing else is written first, a
// clock register least of all. DBGMCU_CR's three low bits are written with the image's own bits
// whatever they held (a bic of all three), and the watchdog gets its prescaler and reload.
TEST_P(FirmwareImage, ResetSetsTheDebugUnitAndStartsTheWatchdogBeforeAnythingElse)
{
    const std::string& image = *GetParam().path;
    const std::vector<image_code::instruction> code = image_code::disassemble(tools, image, "reset_handler");
    ASSERT_FALSE(code.empty()) << "no reset_handler in " << image;
    const std::vector<uint32_t> vectors = image_code::words_at(tools, image, "vectors", 2);
    ASSERT_EQ(vectors.size(), 2u) << "no vector table in " << image;
    EXPECT_EQ(vectors[1], code.front().address | 1) << "the reset vector is reset_handler's, in Thumb";

    const image_code::straight_run run = image_code::straight_run_stores(code);
    std::size_t start = run.stores.size();
    for (std::size_t i = 0; i < run.stores.size() && start == run.stores.size(); ++i) {
        const auto& s = run.stores[i];
        if (s.address == iwdg_kr && s.known == all_bits && s.value == 0xcccc) {
            start = i;
        }
    }
    ASSERT_LT(start, run.stores.size()) << "the watchdog is not started in reset_handler's first run" << text_of(run);

    bool low_power_written = false;
    bool watchdog_frozen = false;
    for (std::size_t i = 0; i < start; ++i) {
        const auto& s = run.stores[i];
        ASSERT_TRUE(s.address == dbgmcu_cr || s.address == dbgmcu_apb1_fz)
            << "a store before the watchdog's start that is not the debug unit's" << text_of(run);
        if (s.address == dbgmcu_cr) {
            EXPECT_EQ(s.known & 7, 7u) << "DBGMCU_CR's low-power bits left as they were" << text_of(run);
            EXPECT_EQ(s.value & 7, GetParam().debug_low_power) << text_of(run);
            low_power_written = true;
        } else {
            watchdog_frozen = (s.known & s.value & dbgmcu_apb1_fz_dbg_iwdg_stop) != 0;
        }
    }
    EXPECT_TRUE(low_power_written) << "DBGMCU_CR not written before the watchdog's start" << text_of(run);
    EXPECT_TRUE(watchdog_frozen) << "the watchdog does not stop while a debugger halts the core" << text_of(run);

    bool prescaler = false;
    bool reload = false;
    for (std::size_t i = start; i < run.stores.size(); ++i) {
        const auto& s = run.stores[i];
        prescaler = prescaler || (s.address == iwdg_pr && s.known == all_bits && s.value == 3);
        reload = reload || (s.address == iwdg_rlr && s.known == all_bits && s.value == 999);
    }
    EXPECT_TRUE(prescaler && reload) << "the watchdog's PR 3 (LSI / 32) and RLR 999: about a second" << text_of(run);
}

// The fault path's own counts, the HSI's and then HSE's (it picks one by SWS): on each clock a byte
// waits at most 1 ms for the transmitter at the most cycles a poll may take, so a line of 47
// bytes less than 50 ms, and at the fewest still more than five bytes' time at 115200 baud; the
// blink's SysTick reload is 10 ms of that clock.
TEST_P(FirmwareImage, FaultCountsKeepTheConsolesBoundsOnEachClock)
{
    const std::vector<uint32_t> words = image_code::words_at(tools, *GetParam().path, "fault_clocks", 4);
    ASSERT_EQ(words.size(), 4u) << "no fault_clocks table in " << *GetParam().path;
    const struct {
        const char* name;
        uint32_t hz;
        uint32_t polls;
        uint32_t reload;
    } clocks[] = {{"HSI", GetParam().hsi_hz, words[0], words[1]}, {"HSE", GetParam().hse_hz, words[2], words[3]}};
    const double byte_us = 10 * 1e6 / 115200;
    for (const auto& c : clocks) {
        SCOPED_TRACE(c.name);
        const double longest_us = static_cast<double>(c.polls) * register_poll_cycles_max * 1e6 / c.hz;
        const double shortest_us = static_cast<double>(c.polls) * register_poll_cycles_min * 1e6 / c.hz;
        EXPECT_LE(longest_us, 1000.0);
        EXPECT_LT(longest_us * 47, 50000.0);
        EXPECT_GT(shortest_us, 5 * byte_us);
        EXPECT_EQ(uint64_t{c.reload} + 1, c.hz / 100);
        std::printf(
            "%s image on the %s (%u MHz): %u polls a byte, %.0f to %.0f us; a line of 47 bytes %.1f ms at most\n",
            GetParam().name, c.name, c.hz / 1000000, c.polls, shortest_us, longest_us, longest_us * 47 / 1000);
    }
}

INSTANTIATE_TEST_SUITE_P(ByImage, FirmwareImage, testing::ValuesIn(images),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
