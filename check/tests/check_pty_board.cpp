#include "check_pty_board.h"

#include "board_pass.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <exception>
#include <random>
#include <stdexcept>

#include <poll.h>
#include <unistd.h>

namespace check_test {

namespace {

constexpr long long pass_us = board_pass_ms * 1000LL;

long long now_us()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A byte on its way, and from when the other end may have it.
struct held_byte {
    long long due_us;
    unsigned char byte;
};

// One way of the road: a constant delay, a jitter drawn for each byte, and the bytes in order.
struct road_way {
    long long delay_us;
    int jitter_us;
    std::deque<held_byte> bytes;

    void hold(unsigned char byte, std::mt19937& random)
    {
        long long due = now_us() + delay_us;
        if (jitter_us > 0) {
            due += std::uniform_int_distribution<int>(0, jitter_us)(random);
        }
        if (!bytes.empty()) {
            due = std::max(due, bytes.back().due_us);
        }
        bytes.push_back({due, byte});
    }

    bool due() const { return !bytes.empty() && bytes.front().due_us <= now_us(); }
};

// Writes what is due to the master; what the pseudo-terminal does not take yet stays.
void deliver(int master, road_way& out)
{
    while (out.due()) {
        if (write(master, &out.bytes.front().byte, 1) != 1) {
            return;
        }
        out.bytes.pop_front();
    }
}

[[noreturn]] void run_board(const pty_road& road, const board_habits& habits)
{
    pty_board pty;
    try {
        pty = plug_pty_board();
    } catch (const std::exception&) {
        _exit(100);
    }
    // The slave's name is the first line on the child's terminal; the slave stays open here, so
    // that the master never hangs up between two programs that take the device.
    std::printf("%s\n", pty.slave_path.c_str());
    std::fflush(stdout);

    std::mt19937 random(static_cast<unsigned>(road.delay_us + road.jitter_us + 25));
    road_way in{road.delay_us / 2, road.jitter_us / 2, {}};
    road_way out{road.delay_us - road.delay_us / 2, road.jitter_us / 2, {}};
    board_state state = board_state_initial;
    state.led = habits.led_left_off;
    int elapsed_ms = 0;
    long long pass = 0;
    long long next_pass_us = now_us() + pass_us;
    char late_reply = 0;
    bool one_more_event = false;
    const auto send = [&](char byte) { out.hold(static_cast<unsigned char>(byte), random); };
    for (;;) {
        unsigned char got[256];
        ssize_t n = 0;
        while ((n = read(pty.master.fd, got, sizeof got)) > 0) {
            for (ssize_t i = 0; i < n; ++i) {
                in.hold(got[i], random);
            }
        }
        deliver(pty.master.fd, out);
        if (now_us() >= next_pass_us) {
            // The pass, on the clock's tick: a late wake-up runs the passes it missed, as a
            // counted tick would.
            next_pass_us += pass_us;
            const bool reads = pass++ % habits.read_every == 0;
            const bool has_command = reads && in.due();
            const unsigned char command = has_command ? in.bytes.front().byte : 0;
            if (has_command) {
                in.bytes.pop_front();
            }
            const bool was_blinking = state.blinking;
            const char reply = board_pass_command(&state, has_command, command).reply;
            const char now_reply = habits.answers_a_pass_late ? late_reply : reply;
            late_reply = habits.answers_a_pass_late ? reply : 0;
            if (now_reply != 0) {
                send(now_reply);
            }
            if (one_more_event) {
                send(state.led ? event_led_on : event_led_off);
                state.led = !state.led;
                one_more_event = false;
            }
            const char event = board_pass_timer(&state, &elapsed_ms, board_bye::serve_on);
            if (event != 0) {
                send(event);
            }
            one_more_event = habits.stops_a_pass_late && was_blinking &&
                             (command == command_stop_e || command == command_stop_s) && has_command;
            deliver(pty.master.fd, out);
        }
        // A command is taken at a pass only: the next pass, or the next byte due to kvo-check.
        long long until_us = next_pass_us;
        if (!out.bytes.empty()) {
            until_us = std::min(until_us, out.bytes.front().due_us);
        }
        const long long wait_us = std::max(until_us - now_us(), 0LL);
        const timespec timeout{static_cast<time_t>(wait_us / 1000000), static_cast<long>(wait_us % 1000000) * 1000};
        pollfd entry{pty.master.fd, POLLIN, 0};
        ppoll(&entry, 1, &timeout, nullptr);
    }
}

}  // namespace

pty_played_board play_pty_board(const pty_road& road, const board_habits& habits)
{
    pty_played_board board;
    board.process = spawn_function_on_pty("pty board", [=] { run_board(road, habits); });
    if (!wait_for_text(board.process, stream::out, "\n", 10s)) {
        throw std::runtime_error("the pty board never said its device: " + board.process.out_text);
    }
    const std::string& said = board.process.out_text;
    board.device = said.substr(0, said.find_first_of("\r\n"));
    return board;
}

}  // namespace check_test
