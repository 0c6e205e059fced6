// bytes: every byte value but 'b' gets exactly one reply, the right one.
#include "check_rules.h"
#include "check_run.h"

#include "monotonic_clock.h"

#include <algorithm>

namespace {

// Eight at a time: they wait in the pipe, or in a board's receive queue, and the board takes one
// per pass, so that the batch also shows a board that drops what comes faster.
constexpr std::size_t batch = 8;

// Writes the `n` commands at once and takes everything but the events until each has its reply:
// a byte that came in the place of one is said as it came, in `reply_to`. `*came` counts what
// came. Done, waited out when replies are missing, or how the board's side ended.
run_end answer_batch(check_run* run, const unsigned char* commands, std::size_t n, int (&reply_to)[256],
                     std::size_t* came)
{
    for (std::size_t i = 0; i < n; ++i) {
        if (!send(run, commands[i])) {
            return run_end::ended;
        }
    }
    const long long deadline = monotonic_us() + reply_wait_us + static_cast<long long>(n) * 3 * pass_us;
    std::array<unsigned char, 8 * batch> answers{};
    std::size_t count = 0;
    std::size_t replies = 0;
    run_end end = run_end::done;
    while (replies < n && count < answers.size()) {
        timed_byte answer;
        const read_outcome outcome = next_answer(run, deadline, &answer);
        if (outcome == read_outcome::timeout) {
            mark_missing_reply(run, commands[n - 1]);
            end = run_end::waited_out;
            break;
        }
        if (outcome != read_outcome::byte) {
            return end_of(outcome);
        }
        answers[count++] = answer.byte;
        replies += kind_of(answer.byte) == received_kind::reply ? 1 : 0;
    }
    std::array<int, batch> answer_to{};
    assign_batch_answers(answers.data(), count, n, answer_to.data());
    for (std::size_t i = 0; i < n; ++i) {
        reply_to[commands[i]] = answer_to[i];
    }
    *came = count;
    return end;
}

}  // namespace

run_end drive_bytes(check_run* run, const check_rule&, rule_result* result)
{
    int reply_to[256];
    std::array<unsigned char, 256> values{};
    std::size_t count = 0;
    for (int value = 0; value < 256; ++value) {
        reply_to[value] = value == command_bye ? reply_not_sent : reply_none;
        if (value != command_bye) {
            values[count++] = static_cast<unsigned char>(value);
        }
    }
    run_end end = run_end::done;
    for (std::size_t start = 0; start < count; start += batch) {
        const std::size_t n = std::min(batch, count - start);
        std::size_t came = 0;
        const run_end answered = answer_batch(run, &values[start], n, reply_to, &came);
        if (answered == run_end::ended || answered == run_end::stopped) {
            return answered;
        }
        end = answered == run_end::waited_out ? answered : end;
        if (came == 0) {
            judge_bytes(reply_to, 0, result);
            set_outcome(result, verdict::fail, "no reply to the bytes 0x%02X to 0x%02X", values[start],
                        values[start + n - 1]);
            return run_end::waited_out;
        }
    }
    // A reply beyond one per byte comes within a few passes of the last one.
    int extra = 0;
    const long long deadline = monotonic_us() + 5 * pass_us;
    timed_byte reply;
    read_outcome outcome;
    while ((outcome = next_of(run, received_kind::reply, deadline, &reply)) == read_outcome::byte) {
        ++extra;
    }
    if (outcome == read_outcome::ended || outcome == read_outcome::stopped) {
        return end_of(outcome);
    }
    judge_bytes(reply_to, extra, result);
    result->protocol_seconds = static_cast<double>(count * pass_us) / 1e6;
    return end;
}
