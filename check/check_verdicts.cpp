/*
 * Judges the records of a run, one function per rule, and writes the verdict into a rule_result. A
 * judge first adds its figures, so that they are there whatever the outcome, then tests its
 * conditions in a fixed order; the first one that fails gives the text. Sample statistics come
 * from summarize_samples, and the replies owed from expected_reply. The flood functions build on
 * one another, from the byte budget to the rate beyond it to the verdict, and they leave the
 * outcome alone when there is no flood.
 */
#include "check_verdicts.h"

#include "check_protocol.h"
#include "check_stats.h"
#include "check_text_escape.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// A byte as the report shows it (check_text_escape.h), so that the text says which byte came.
quoted_byte shown(int byte)
{
    // The cast would turn a marker such as reply_none into some ordinary byte, so callers test for
    // it first. The result is a temporary that lives until the end of the full call, long enough
    // for set_outcome to format its text.
    return quote_byte(static_cast<unsigned char>(byte));
}

double ms(double us)
{
    return us / 1000.0;
}

}  // namespace

// printf's own way, its format checked by the compiler (the attribute on the declaration).
void set_outcome(rule_result* result, verdict outcome, const char* format, ...)  // NOLINT(cert-dcl50-cpp)
{
    // A later call replaces both the outcome and the detail of an earlier one. A text too long for
    // the detail is cut and still terminated. No argument may point into the detail itself,
    // because vsnprintf doesn't allow its source and target to overlap.
    result->outcome = outcome;
    va_list args;
    va_start(args, format);
    // va_start is just above: clang-tidy 14 says otherwise only when this file follows
    // check_report.cpp in one run of it, a fault of the tool's.
    vsnprintf(result->detail, sizeof result->detail, format, args);  // NOLINT(clang-analyzer-valist.Uninitialized)
    va_end(args);
}

// The table is indexed by the byte sent and holds the reply, or a marker for a value not sent or
// not answered. Values not sent are left out of every count, so a partial run is judged on what it
// did send.
void judge_bytes(const int (&reply_to)[256], int extra, rule_result* result)
{
    int sent = 0;
    int wrong = 0;
    int missing = 0;
    int first_bad = -1;
    for (int value = 0; value < 256; ++value) {
        const int got = reply_to[value];
        if (got == reply_not_sent) {
            continue;
        }
        ++sent;
        // The owed reply is a char, which may be signed, while the table holds ints; without the
        // cast to unsigned char, a reply of 0x80 or above could compare as negative and never
        // match.
        const bool bad =
            got == reply_none || got != static_cast<unsigned char>(expected_reply(static_cast<unsigned char>(value)));
        if (!bad) {
            continue;
        }
        (got == reply_none ? missing : wrong) += 1;
        // Keeps the lowest bad value, which needn't be the first that went wrong in time.
        if (first_bad < 0) {
            first_bad = value;
        }
    }
    add_figure(result, "bytes", sent);
    add_figure(result, "wrong", wrong);
    add_figure(result, "missing", missing);
    add_figure(result, "extra", extra);
    if (first_bad >= 0) {
        const int got = reply_to[first_bad];
        const quoted_byte value = shown(first_bad);
        const quoted_byte owed =
            shown(static_cast<unsigned char>(expected_reply(static_cast<unsigned char>(first_bad))));
        if (got == reply_none) {
            set_outcome(result, verdict::fail, "%s got no reply (owed %s); %d wrong, %d missing of %d", value.text,
                        owed.text, wrong, missing, sent);
        } else {
            set_outcome(result, verdict::fail, "%s answered %s, not %s; %d wrong, %d missing of %d", value.text,
                        shown(got).text, owed.text, wrong, missing, sent);
        }
        return;
    }
    // Extra replies decide the verdict only when each value sent got its right reply; otherwise
    // the bad value is named and the surplus shows in the figures alone.
    if (extra > 0) {
        set_outcome(result, verdict::fail, "%d replies more than the %d bytes sent", extra, sent);
        return;
    }
    set_outcome(result, verdict::pass, "%d byte values, each answered once and right", sent);
}

// Pairs the bytes that came with the commands of a batch, by order alone. The caller provides room
// for one answer per command in answer_to.
void assign_batch_answers(const unsigned char* came, std::size_t count, std::size_t commands, int* answer_to)
{
    std::size_t replies = 0;
    for (std::size_t i = 0; i < count; ++i) {
        replies += kind_of(came[i]) == received_kind::reply ? 1 : 0;
    }
    // With fewer replies than commands, a byte of another kind may stand where a reply was owed,
    // so each byte takes a place. For three commands, reply, stray, reply makes the stray the
    // second answer; were there a third reply, the stray would be skipped and the three replies
    // would fill the places.
    const bool strays_answer = replies < commands;
    std::size_t next = 0;
    for (std::size_t i = 0; i < count && next < commands; ++i) {
        if (strays_answer || kind_of(came[i]) == received_kind::reply) {
            answer_to[next++] = came[i];
        }
    }
    // Places left over are marked as unanswered. They are at the end, even if the reply that got
    // lost was an earlier one.
    for (; next < commands; ++next) {
        answer_to[next] = reply_none;
    }
}

// Checks the content of the replies first, then their number, then their pace, since gaps say
// little about replies that don't match their commands.
void judge_order(const unsigned char* sent, std::size_t sent_count, const timed_byte* replies, std::size_t reply_count,
                 double tolerance_percent, rule_result* result)
{
    std::array<long long, 64> gaps{};
    std::size_t gap_count = 0;
    // Each gap runs from one reply to the next, so n replies give n - 1 gaps. Those beyond the
    // array's 64 are left out of the statistics, while the comparison below still covers the later
    // replies.
    for (std::size_t i = 1; i < reply_count && gap_count < gaps.size(); ++i) {
        gaps[gap_count++] = replies[i].at_us - replies[i - 1].at_us;
    }
    const sample_stats s = summarize_samples(gaps.data(), gap_count);
    add_figure(result, "commands", static_cast<double>(sent_count));
    add_figure(result, "replies", static_cast<double>(reply_count));
    add_figure(result, "gap_p50_ms", ms(s.p50_us));
    add_figure(result, "gap_p99_ms", ms(s.p99_us));
    add_figure(result, "pass_ms", check_pass_ms);
    // Only the common length is compared here. A reply lost in the middle shifts those after it
    // and shows at the first place where the owed byte differs; one lost at the end shows in the
    // count below.
    for (std::size_t i = 0; i < sent_count && i < reply_count; ++i) {
        const char owed = expected_reply(sent[i]);
        if (replies[i].byte != static_cast<unsigned char>(owed)) {
            set_outcome(result, verdict::fail, "reply %zu of %zu is %s, owed %s for %s: out of order", i + 1,
                        sent_count, shown(replies[i].byte).text, shown(static_cast<unsigned char>(owed)).text,
                        shown(sent[i]).text);
            return;
        }
    }
    if (reply_count != sent_count) {
        set_outcome(result, verdict::fail, "%zu replies to %zu commands", reply_count, sent_count);
        return;
    }
    const double pass_us = check_pass_ms * 1000.0;
    const char* const figures = "gap p50 %.1f ms, p99 %.1f ms (pass %d ms)";
    char text[96];
    snprintf(text, sizeof text, figures, ms(s.p50_us), ms(s.p99_us), check_pass_ms);
    // A reply may come up to the road's jitter early or late: two replies of one pass each still
    // come closer than that.
    const double shortest_us = pass_us * (1 - tolerance_percent / 100.0) - road_jitter_allowance_ms * 1000.0;
    // The lower bound looks at the median alone, so a few replies close together don't fail the
    // rule. The upper bounds allow a median of one and a half passes and a p99 of three: for a
    // pass of 10 ms that would be 15 and 30 ms.
    if (s.p50_us < shortest_us) {
        set_outcome(result, verdict::fail, "answered faster than one per pass: %s", text);
    } else if (s.p50_us > pass_us * 1.5 || s.p99_us > pass_us * 3) {
        set_outcome(result, verdict::fail, "answered slower than one per pass: %s", text);
    } else {
        set_outcome(result, verdict::pass, "%zu commands at once, answered in order: %s", sent_count, text);
    }
}

void judge_latency(long long* latencies_us, std::size_t count, std::size_t least, double tolerance_percent,
                   rule_result* result)
{
    const sample_stats s = summarize_samples(latencies_us, count);
    // The road's share isn't measured directly: the first percentile stands for it, as the fastest
    // answers hardly waited for the board. With a p1 of 2 ms, a mean of 7 and a p99 of 12, the
    // board is judged on 5 and 10 ms.
    const double road_us = s.p1_us;
    const double above_mean_us = s.mean_us - road_us;
    const double above_p99_us = s.p99_us - road_us;
    add_figure(result, "answers", static_cast<double>(count));
    add_figure(result, "mean_ms", ms(s.mean_us));
    add_figure(result, "p50_ms", ms(s.p50_us));
    add_figure(result, "p99_ms", ms(s.p99_us));
    add_figure(result, "max_ms", ms(s.max_us));
    add_figure(result, "road_ms", ms(road_us));
    add_figure(result, "above_road_mean_ms", ms(above_mean_us));
    add_figure(result, "above_road_p99_ms", ms(above_p99_us));
    add_figure(result, "road_jitter_allowance_ms", road_jitter_allowance_ms);
    char text[192];
    snprintf(
        text, sizeof text,
        "%zu h: mean %.2f ms, p50 %.2f, p99 %.2f, max %.2f; the road's share %.2f ms, above it mean %.2f, p99 %.2f",
        count, ms(s.mean_us), ms(s.p50_us), ms(s.p99_us), ms(s.max_us), ms(road_us), ms(above_mean_us),
        ms(above_p99_us));
    const double pass_us = check_pass_ms * 1000.0;
    // What the road's jitter and the host's own measure may add on top of the board's wait for its
    // read: the fastest answer may have had none of the jitter, every other one all of it.
    const double allowed_us = road_jitter_allowance_ms * 1000.0 + pass_us * tolerance_percent / 100.0;
    // A command that comes at a random moment waits half a pass on average for the next read and a
    // whole one at worst, hence the two bounds. Both apply to times with the road's share already
    // taken off.
    const double mean_bound_us = pass_us / 2 + allowed_us;
    const double p99_bound_us = pass_us + allowed_us;
    // A board that answers a pass after its read shows a whole pass as the road's share at the
    // least; one that answers in the pass of its read, the road's delay and at most its jitter.
    // Half a pass is the middle, with the same allowance.
    const double road_bound_us = pass_us / 2 + allowed_us;
    // The page's marks, in milliseconds as the page reads them.
    answer_bounds& bounds = result->answers;
    // These marks are absolute times, with the road's share added back, so that they can be
    // compared with the mean and p99 as measured. They are set before the verdict and are there
    // for a failed rule too.
    bounds.road_ms = ms(road_us);
    bounds.half_pass_ms = bounds.road_ms + check_pass_ms / 2.0;
    bounds.pass_ms = bounds.road_ms + check_pass_ms;
    bounds.p99_bound_ms = bounds.road_ms + check_pass_ms + ms(allowed_us);
    bounds.mean_ms = ms(s.mean_us);
    bounds.p99_ms = ms(s.p99_us);
    if (count < least) {
        set_outcome(result, verdict::fail, "%s: fewer than %zu", text, least);
    } else if (above_mean_us > mean_bound_us) {
        set_outcome(result, verdict::fail,
                    "%s: the mean above the road over half a pass and %g ms of its jitter (%.1f ms)", text,
                    road_jitter_allowance_ms, ms(mean_bound_us));
    } else if (above_p99_us > p99_bound_us) {
        set_outcome(result, verdict::fail, "%s: p99 above the road over a pass and %g ms of its jitter (%.1f ms)", text,
                    road_jitter_allowance_ms, ms(p99_bound_us));
    } else if (road_us > road_bound_us) {
        // Taking off the road's share hides a delay that every answer has in common, so a board
        // that is late by a constant time gets through the two tests above and is caught here.
        set_outcome(result, verdict::fail,
                    "%s: the road's share over %.1f ms, as of a board that answers a pass after its read", text,
                    ms(road_bound_us));
    } else {
        set_outcome(result, verdict::pass, "%s (half a pass on average, a pass at most, %g ms for the road's jitter)",
                    text, road_jitter_allowance_ms);
    }
}

void judge_alternation(const timed_byte* events, std::size_t count, std::size_t least, bool fresh, rule_result* result)
{
    // A board starts with its LED on, its first event an 'o'; one that blinked before may have been
    // left with it off.
    const bool led_was_off = count > 0 && events[0].byte != static_cast<unsigned char>(event_led_off);
    add_figure(result, "events", static_cast<double>(count));
    add_figure(result, "led_off_at_start", led_was_off ? 1 : 0);
    // Without events the LED counts as not off, so an empty record gets past this test and is left
    // to the count below.
    if (fresh && led_was_off) {
        set_outcome(result, verdict::fail, "the first event is %s, not 'o', on a board said to be fresh (--fresh)",
                    shown(events[0].byte).text);
        return;
    }
    // Compares neighbours only, which is enough for two alternating values. It runs before the
    // count, so a repeated event is named even when there are too few events.
    for (std::size_t i = 1; i < count; ++i) {
        if (events[i].byte == events[i - 1].byte) {
            set_outcome(result, verdict::fail, "event %zu is %s again, after %s", i + 1, shown(events[i].byte).text,
                        shown(events[i - 1].byte).text);
            return;
        }
    }
    if (count < least) {
        set_outcome(result, verdict::fail, "%zu events, fewer than %zu", count, least);
        return;
    }
    if (led_was_off) {
        set_outcome(result, verdict::pass,
                    "%zu events alternate from 'x', across e, s and a new period (the LED was off at the start: a "
                    "fresh board's 'o' first is judged with --fresh)",
                    count);
        return;
    }
    set_outcome(result, verdict::pass, "%zu events alternate from 'o', across e, s and a new period", count);
}

// Each stop is judged on its reply, then on how long the line was watched, then on the events
// seen. The first stop that fails ends the judging, while the event total in the figures covers
// all of them.
void judge_stop(const stop_record* stops, std::size_t count, int period_ms, rule_result* result)
{
    int events = 0;
    for (std::size_t i = 0; i < count; ++i) {
        events += stops[i].events_after;
    }
    add_figure(result, "stops", static_cast<double>(count));
    add_figure(result, "events_after", events);
    add_figure(result, "watched_ms", count > 0 ? ms(static_cast<double>(stops[0].watched_us)) : 0);
    for (std::size_t i = 0; i < count; ++i) {
        const stop_record& stop = stops[i];
        if (stop.reply != reply_ack) {
            set_outcome(result, verdict::fail, "%s answered %s, not 'a'", shown(stop.command).text,
                        stop.reply == reply_none ? "nothing" : shown(stop.reply).text);
            return;
        }
        // Silence proves a stop only if an event would have been due in that time. For a period of
        // 100 ms the watch has to last 200000 us. The 2LL makes the product long long, so it can't
        // overflow an int.
        if (stop.watched_us < 2LL * period_ms * 1000) {
            set_outcome(result, verdict::fail, "after %s watched %.0f ms, less than two periods",
                        shown(stop.command).text, ms(static_cast<double>(stop.watched_us)));
            return;
        }
        if (stop.events_after > 0) {
            set_outcome(result, verdict::fail, "%d events within %.0f ms after %s was answered", stop.events_after,
                        ms(static_cast<double>(stop.watched_us)), shown(stop.command).text);
            return;
        }
    }
    set_outcome(result, verdict::pass, "e and s answered 'a', then no event for %.0f ms (two periods of %d ms)",
                count > 0 ? ms(static_cast<double>(stops[0].watched_us)) : 0.0, period_ms);
}

// Accepts two endings after the reply 'b': the line closes, or it stays open, blinking stops and
// the next command is answered.
void judge_bye(const bye_record& bye, rule_result* result)
{
    add_figure(result, "ended", bye.ended ? 1 : 0);
    add_figure(result, "events_after", bye.events_after);
    if (bye.reply != reply_bye) {
        set_outcome(result, verdict::fail, "'b' answered %s, not 'b'",
                    bye.reply == reply_none ? "nothing" : shown(bye.reply).text);
        return;
    }
    // At end of file nothing more can be asked, so neither the events nor the answer to a next
    // command is looked at.
    if (bye.ended) {
        set_outcome(result, verdict::pass, "the simulator's way: reply 'b', then end of file");
        return;
    }
    // One event after the reply is tolerated; two or more mean that blinking goes on.
    if (bye.events_after > 1) {
        set_outcome(result, verdict::fail, "reply 'b', but %d events after it: blinking did not stop",
                    bye.events_after);
        return;
    }
    if (bye.answer != reply_hello) {
        set_outcome(result, verdict::fail, "reply 'b', neither end of file nor an answer to the next command (%s)",
                    bye.answer == reply_none ? "nothing" : shown(bye.answer).text);
        return;
    }
    set_outcome(result, verdict::pass, "a board's way: reply 'b', blinking stopped, the next command answered");
}

void judge_stray(std::size_t received, std::size_t stray_count, unsigned char first_stray, bool complete,
                 rule_result* result)
{
    add_figure(result, "received", static_cast<double>(received));
    add_figure(result, "stray", static_cast<double>(stray_count));
    // Strays are judged before completeness: one stray byte fails even a run that ended early,
    // whereas a run cut short without any is not_run, as the rest might still have brought one.
    // The first stray is read only when there is one.
    if (stray_count > 0) {
        set_outcome(result, verdict::fail, "%zu of %zu bytes neither a reply nor an event, the first %s", stray_count,
                    received, shown(first_stray).text);
    } else if (!complete) {
        set_outcome(result, verdict::not_run, "not run: the check ended early (no stray byte in %zu)", received);
    } else {
        set_outcome(result, verdict::pass, "%zu bytes, each a reply or an LED event", received);
    }
}

// The most bytes the protocol can account for: one reply per command, an event for each shortest
// period elapsed, one more event per command, one extra, and a margin. With 10 commands in 1 s and
// a shortest period of 100 ms, that would be 10 + 21 plus the margin. The first entry of
// check_periods_ms has to be the shortest, or the budget comes out too small.
double protocol_byte_budget(const byte_flow& flow)
{
    const double shortest_period_us = check_periods_ms[0] * 1000.0;
    const double events =
        static_cast<double>(flow.elapsed_us) / shortest_period_us + static_cast<double>(flow.commands) + 1;
    return static_cast<double>(flow.commands) + events + flood_margin_bytes;
}

double flood_bytes_per_second(const byte_flow& flow)
{
    const double beyond = static_cast<double>(flow.received) - protocol_byte_budget(flow);
    // Zero means no flood. The test on the elapsed time also keeps the division below from a zero
    // divisor.
    if (beyond <= 0 || flow.elapsed_us <= 0) {
        return 0;
    }
    // The surplus is spread over the whole time: 5000 bytes against a budget of 1000 in 2 s give
    // 2000 bytes/s.
    return beyond / (static_cast<double>(flow.elapsed_us) / 1e6);
}

void format_flood(char* out, std::size_t size, double bytes_per_second)
{
    snprintf(out, size, "the board floods: %.0f bytes/s beyond what the protocol can send", bytes_per_second);
}

void judge_flood(const byte_flow& flow, rule_result* result)
{
    const double budget = protocol_byte_budget(flow);
    const double beyond_per_s = flood_bytes_per_second(flow);
    add_figure(result, "budget", std::floor(budget));
    add_figure(result, "beyond_per_s", beyond_per_s);
    // Within the budget only the figures are added, and an outcome set earlier stands; a flood
    // replaces it. This judge therefore has to run after the one whose verdict it may override.
    if (beyond_per_s <= 0) {
        return;
    }
    char flood[96];
    format_flood(flood, sizeof flood, beyond_per_s);
    set_outcome(result, verdict::fail, "%s (%zu bytes in %.1f s to %zu commands, at most %.0f)", flood, flow.received,
                static_cast<double>(flow.elapsed_us) / 1e6, flow.commands, std::floor(budget));
}
