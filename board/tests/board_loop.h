// A board's loop without its I/O and its pacing, for the board's tests: pass after pass on the
// shared pass, called as the program it stands for calls it (the firmware a whole pass per tick,
// the simulator the pass in its two parts), with what the pass would send collected in order.
#pragma once

#include "board_pass.h"

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace board_test {

/// An LED event and the pass (numbered from 1) that sent it.
struct led_event {
    int pass;
    char byte;
    bool operator==(const led_event&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const led_event& e)
{
    return out << "'" << e.byte << "'@" << e.pass;
}

/// The loop of the simulator (`board_bye::end`) or of the firmware (`board_bye::serve_on`).
struct board_loop {
    board_bye bye = board_bye::end;
    board_state state = board_state_initial;
    int elapsed_ms = 0;
    int passes = 0;
    std::string sent;  // replies and events as the line or the reply pipe would carry them
    std::vector<led_event> events;
    std::vector<board_message> messages;  // every message but none, in order

    /// Runs one pass, with `command` if one came in it.
    board_pass_output pass(std::optional<unsigned char> command = std::nullopt)
    {
        ++passes;
        board_pass_output out{};
        if (bye == board_bye::serve_on) {
            out = board_pass(&state, &elapsed_ms, command.has_value(), command.value_or(0), bye);
        } else {
            out = board_pass_command(&state, command.has_value(), command.value_or(0));
            out.event = board_pass_timer(&state, &elapsed_ms, bye);
        }
        if (out.reply != 0) {
            sent += out.reply;
        }
        if (out.message != board_message::none) {
            messages.push_back(out.message);
        }
        if (out.event != 0) {
            sent += out.event;
            events.push_back({passes, out.event});
        }
        return out;
    }

    /// Runs `count` passes without a command.
    void idle(int count)
    {
        for (int i = 0; i < count; ++i) {
            pass();
        }
    }

    /// Runs passes up to pass number `last`, feeding each command on the pass it is keyed by, and
    /// stops early, as the simulator's loop does, after a pass that leaves `quit` set. Returns the
    /// replies in order.
    std::string run(const std::map<int, unsigned char>& commands, int last)
    {
        std::string replies;
        while (passes < last && !state.quit) {
            const auto found = commands.find(passes + 1);
            const board_pass_output out = found == commands.end() ? pass() : pass(found->second);
            if (out.reply != 0) {
                replies += out.reply;
            }
        }
        return replies;
    }

    /// The events sent after pass number `pass_number`.
    std::vector<led_event> events_after(int pass_number) const
    {
        std::vector<led_event> later;
        for (const auto& e : events) {
            if (e.pass > pass_number) {
                later.push_back(e);
            }
        }
        return later;
    }
};

/// The firmware's loop without the hardware.
inline board_loop firmware_loop()
{
    board_loop loop;
    loop.bye = board_bye::serve_on;
    return loop;
}

/// The simulator's loop without the pipes and the sleep.
inline board_loop simulator_loop()
{
    return board_loop{};
}

}  // namespace board_test
