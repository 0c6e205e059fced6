// How closely the board keeps the commanded blink period: the mean interval between LED events
// over a span of seconds.
#include "bench_runs.h"

#include <algorithm>

namespace kvo_bench {

unsigned char next_reply(const child_set& ttys, timed_board& board, std::int64_t deadline_ns, const char* what)
{
    if (!kvo_test::wait_readable(ttys, board.replies.fd, at_ns(deadline_ns))) {
        fail_with(*board.child, what);
    }
    return take_byte(*board.child, board.replies.fd);
}

// The first events after the switch are left out: the running count decides when they come.
blink_result measure_blink(const child_set& ttys, timed_board& board, char key, int period_ms, int seconds)
{
    send_byte(*board.child, board.commands.fd, key);
    const std::int64_t slack = 3 * period_ms * ms_ns + hop_deadline_ns;
    if (next_reply(ttys, board, now_ns() + hop_deadline_ns, "no answer to a blink command") != 'a') {
        fail_with(*board.child, "a blink command not answered 'a'");
    }
    for (int skip = 0; skip < 2; ++skip) {
        next_reply(ttys, board, now_ns() + slack, "no LED event");
    }
    const int events = std::max(3, seconds * 1000 / period_ms + 1);
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::int64_t longest = 0;
    for (int i = 0; i < events; ++i) {
        const unsigned char byte = next_reply(ttys, board, now_ns() + slack, "no LED event");
        const std::int64_t at = now_ns();
        if (i > 0) {
            longest = std::max(longest, at - last);
        }
        last = at;
        if (byte != 'o' && byte != 'x') {
            fail_with(*board.child, "a byte other than an LED event while blinking");
        }
        if (i == 0) {
            first = last;
        }
    }
    blink_result r;
    r.period_ms = period_ms;
    r.intervals = events - 1;
    r.mean_ms = static_cast<double>(last - first) / (events - 1) / static_cast<double>(ms_ns);
    r.drift_percent = (r.mean_ms - period_ms) / period_ms * 100.0;
    r.longest_ms = static_cast<double>(longest) / static_cast<double>(ms_ns);
    return r;
}

}  // namespace kvo_bench
