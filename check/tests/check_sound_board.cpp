#include "check_sound_board.h"

#include "board_pass.h"

#include <cerrno>
#include <ctime>

#include <termios.h>
#include <unistd.h>

namespace check_test {

namespace {

constexpr long pass_ns = 10'000'000;

void next_tick(timespec* tick)
{
    tick->tv_nsec += pass_ns;
    if (tick->tv_nsec >= 1'000'000'000) {
        tick->tv_nsec -= 1'000'000'000;
        ++tick->tv_sec;
    }
}

// The board's bytes on its non-blocking master side: a byte that finds no room is lost, as on a
// line that nobody reads.
void put(int fd, char byte)
{
    const ssize_t ignored = write(fd, &byte, 1);
    (void)ignored;
}

void run_passes(int fd, const std::atomic<bool>& stop)
{
    board_state state = board_state_initial;
    int elapsed_ms = 0;
    timespec tick{};
    clock_gettime(CLOCK_MONOTONIC, &tick);
    while (!stop) {
        unsigned char command = 0;
        const bool has_command = read(fd, &command, 1) == 1;
        const board_pass_output out = board_pass(&state, &elapsed_ms, has_command, command, board_bye::serve_on);
        if (out.reply != 0) {
            put(fd, out.reply);
        }
        if (out.event != 0) {
            put(fd, out.event);
        }
        // On absolute ticks, as a timer's interrupt comes: the periods keep to the pass.
        next_tick(&tick);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &tick, nullptr) == EINTR) {
        }
    }
}

}  // namespace

pty_sound_board::pty_sound_board() : pty(plug_pty_board())
{
    termios raw{};
    tcgetattr(pty.slave.fd, &raw);
    cfmakeraw(&raw);
    tcsetattr(pty.slave.fd, TCSANOW, &raw);
    passes = std::thread([this] { run_passes(pty.master.fd, stop); });
}

pty_sound_board::~pty_sound_board()
{
    stop = true;
    passes.join();
}

}  // namespace check_test
