/*
 * Drives an emulated board and the real controller for the tests, and reads back what each did.
 * The board's byte stream is split into timestamped LED events and replies, while the controller
 * is judged by the status drawings on its terminal. Waits run against a steady-clock deadline, so
 * a silent peer ends in a false, empty or zero result. The log options and the log parser form a
 * pair: the parser relies on the line prefix that the options turn on.
 */
#include "qemu_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace qemu_test {

bool installed(const std::string& program)
{
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

std::string missing_part()
{
    if (qemu_image.empty()) {
        return "arm-none-eabi-g++ was not found when the build was configured, so there is no firmware "
               "image (scripts/install-deps firmware, then configure again)";
    }
    if (!installed("qemu-system-arm")) {
        return "qemu-system-arm is not installed (scripts/install-deps firmware)";
    }
    return "";
}

bool is_event(char byte)
{
    return byte == 'o' || byte == 'x';
}

char next_reply(int fd, std::vector<timed_byte>& events, milliseconds deadline)
{
    const auto end = clock_type::now() + deadline;
    while (clock_type::now() < end) {
        // The remaining time is worked out afresh for each byte, so a blinking LED can't stretch
        // the deadline.
        const std::string byte = read_bytes(fd, 1, std::chrono::duration_cast<milliseconds>(end - clock_type::now()));
        if (byte.empty()) {
            break;
        }
        if (!is_event(byte[0])) {
            return byte[0];
        }
        // The time is taken after the read returns: it is when the test got the byte, not when the
        // board sent it.
        events.push_back({clock_type::now(), byte[0]});
    }
    return 0;
}

std::string bytes_of(const std::vector<timed_byte>& events)
{
    std::string text;
    for (const auto& e : events) {
        text += e.byte;
    }
    return text;
}

void expect_alternating(const std::string& events, char first)
{
    for (std::size_t i = 0; i < events.size(); ++i) {
        const char expected = (i % 2 == 0) ? first : (first == 'o' ? 'x' : 'o');
        // ASSERT_EQ returns from this function only; the caller runs on. With `first` 'x', "xox"
        // passes and "xxo" stops at event 1.
        ASSERT_EQ(events[i], expected) << "event " << i << " of \"" << events << "\"";
    }
}

bool board_answers(int commands, int replies, milliseconds per_try)
{
    const auto end = clock_type::now() + 20s;
    bool ready = false;
    // The limit is checked between tries, so the last one may run past 20 s by up to `per_try`.
    while (!ready && clock_type::now() < end) {
        write_bytes(commands, "h");
        ready = read_bytes(replies, 1, per_try) == "h";
    }
    if (ready) {
        // Several 'h' may have gone out before the first answer; a late one left unread would pass
        // for the reply to a later command.
        while (!read_for(replies, 150ms).empty()) {
        }
    }
    return ready;
}

std::optional<status_drawing> wait_for_answer_to_h(child_process& controller, milliseconds per_try)
{
    std::optional<status_drawing> answer;
    const auto end = clock_type::now() + 20s;
    while (!answer && clock_type::now() < end) {
        send_keys(controller, "h");
        answer = wait_for_drawing(
            controller, [](const status_drawing& d) { return d.received == 'h'; }, per_try);
    }
    return answer;
}

std::string last_of(const std::string& text, std::size_t count)
{
    // For 1000 bytes and a count of 600 the start is 400. The comparison keeps the unsigned
    // subtraction from wrapping when the text is shorter.
    return text.substr(text.size() > count ? text.size() - count : 0);
}

void expect_period_shown(child_process& controller, std::size_t from, milliseconds deadline)
{
    send_keys(controller, "3");
    const auto pressed = clock_type::now();
    const auto settled = wait_for_drawing(
        controller, [](const status_drawing& d) { return d.sent == '3' && (d.period == "192" || d.period == "208"); },
        deadline, from);
    // EXPECT, not ASSERT, so the time is still printed on failure, with "?" for the period.
    EXPECT_TRUE(settled) << last_of(controller.out_text);
    std::printf("T = %s ms shown %.1f s after '3'\n", settled ? settled->period.c_str() : "?",
                std::chrono::duration<double>(clock_type::now() - pressed).count());
}

void quit(child_process& controller)
{
    send_keys(controller, "q");
    EXPECT_TRUE(wait_exit(controller, 15s));
    EXPECT_EQ(exit_code(controller), 0) << controller.err_text;
}

std::vector<std::string> device_write_log_options(const std::string& file)
{
    // `timestamp=on` gives each line the "@seconds" prefix, without which `device_writes` skips
    // it.
    return {"-msg", "timestamp=on", "-trace", "memory_region_ops_write", "-D", file};
}

std::vector<device_write> device_writes(const std::string& file)
{
    // "8154@1799112749.224159:memory_region_ops_write cpu 0 mr 0x55b5fd3f2c60 addr 0x40023800
    // value 0x40000 size 4 name 'RCC'"
    std::vector<device_write> writes;
    std::ifstream log(file);
    std::string line;
    while (std::getline(log, line)) {
        const auto at = line.find('@');
        const auto event = line.find(":memory_region_ops_write ");
        const auto address = line.find(" addr ");
        const auto value = line.find(" value ");
        if (at == std::string::npos || event == std::string::npos || address == std::string::npos ||
            value == std::string::npos) {
            continue;
        }
        // The offsets 6 and 7 are the lengths of " addr " and " value ". In the sample above,
        // stoul takes 0x40023800 and stops at the space after it.
        writes.push_back({std::stod(line.substr(at + 1, event - at - 1)),
                          static_cast<uint32_t>(std::stoul(line.substr(address + 6), nullptr, 16)),
                          static_cast<uint32_t>(std::stoul(line.substr(value + 7), nullptr, 16))});
    }
    return writes;
}

}  // namespace qemu_test
