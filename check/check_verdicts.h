// The verdict of each rule on what the board was seen to do: pure functions of the bytes and the
// times recorded (microseconds of one clock), so that each rule is tested on a table, apart from
// the board and the clock. Each fills the verdict, the line of text and the figures of `result`;
// its name and times are the driver's.
#pragma once

#include "check_result.h"

#include <cstddef>

/// A byte from the board and when it came.
struct timed_byte {
    long long at_us = 0;
    unsigned char byte = 0;
};

/// What came in the place of a byte's reply in `judge_bytes`'s table when nothing came.
constexpr int reply_none = -1;
/// In the same table, a byte that was not sent ('b', whose rule is its own).
constexpr int reply_not_sent = -2;

/// Every byte value but 'b' exactly one reply, the right one. `reply_to[v]` is what came in the
/// place of byte v's reply (reply_none, reply_not_sent, or the byte); `extra` counts replies that
/// came beyond one per byte.
void judge_bytes(const int (&reply_to)[256], int extra, rule_result* result);

/// The answers to a batch of `commands` written at once, from the bytes other than LED events
/// that came after them, in order (`came`, `count` of them): while every command got a reply, a
/// stray byte among them is one more (the stray rule's); when replies are missing, each byte
/// answers the next command, a stray one too, so that the report says what came in the place of
/// a reply. `answer_to[i]` is command i's (the byte, or reply_none).
void assign_batch_answers(const unsigned char* came, std::size_t count, std::size_t commands, int* answer_to);

/// What a road to the board (a serial line, a USB bridge, a network) may add to one answer beyond
/// its constant share, and to one reply's time apart from the next: a USB bridge's 1 ms frame each
/// way. The fastest answers, from which that share is taken, may have had none of it.
constexpr double road_jitter_allowance_ms = 2;

/// The commands `sent` written at once answered in order, one per pass: the replies that came,
/// with their times, right and in order, the gaps between them no shorter than a pass less the
/// road's jitter allowance (by `tolerance_percent` of a pass, at p50) and no longer than one and a
/// half (p50) or three passes (p99). A constant delay of the road leaves the gaps as they are.
void judge_order(const unsigned char* sent, std::size_t sent_count, const timed_byte* replies,
                 std::size_t reply_count, double tolerance_percent, rule_result* result);

/// The latency of the answers to `h`, one at a time, each sent at another point of the board's
/// pass (sorted in place). The road's share is the fastest answers' (p1), which waited next to
/// nothing for the board's read; above it the board is judged: half a pass on average and one pass
/// at most (at p99), each with the road's jitter allowance and `tolerance_percent` of a pass. The
/// road's share itself at most half a pass with the same two, so that a board that answers a
/// pass after its read fails behind any road. At least `least` answers.
void judge_latency(long long* latencies_us, std::size_t count, std::size_t least, double tolerance_percent,
                   rule_result* result);

/// The LED events since the check began, in order: each the other one of the one before, and at
/// least `least` of them. The protocol has no reset, so the first may be either: it must be 'o' (as
/// after a board's start) only when the board is known to be `fresh`, and is otherwise reported.
void judge_alternation(const timed_byte* events, std::size_t count, std::size_t least, bool fresh, rule_result* result);

/// The events after the blink command of `period_ms` was answered (their times since the run's
/// start): their mean interval and p50 within `tolerance_percent` of the period, and each event
/// the other one of the one before. An event that repeats the one before within one and a half
/// periods is doubled: it is left out, and the next interval counts from the one it repeats. One
/// that repeats it later has events missing before it: that interval is not the period's. Either
/// fails the rule, named with the time of the first; the figures are those of the other
/// intervals. `count` at most period_events_max.
void judge_period(int period_ms, const timed_byte* events, std::size_t count, std::size_t least,
                  double tolerance_percent, rule_result* result);

constexpr std::size_t period_events_max = 256;

/// One stop of the stop rule: the command ('e' or 's'), its reply (reply_none when none came),
/// the events that came after the reply while the check watched for `watched_us`.
struct stop_record {
    unsigned char command = 0;
    int reply = reply_none;
    int events_after = 0;
    long long watched_us = 0;
};

/// After each stop the reply is 'a' and no event comes for two periods of `period_ms`.
void judge_stop(const stop_record* stops, std::size_t count, int period_ms, rule_result* result);

/// What came after 'b' while the board blinked.
struct bye_record {
    int reply = reply_none;       ///< the reply to 'b'
    bool ended = false;           ///< end of file on the reply pipe: the simulator's way
    int events_after = 0;         ///< events after the reply, before the end or the next command
    int answer = reply_none;      ///< the reply to the 'h' sent after it, when the board did not end
};

/// The simulator's way (reply 'b', then end of file) or a board's way (reply 'b', blinking stops:
/// at most one event finishes the pass, and the next command is answered).
void judge_bye(const bye_record& bye, rule_result* result);

/// No byte that is neither a reply nor an LED event among the `received` bytes. `complete` is
/// false when the check ended early: no stray byte then proves nothing, and the rule is not run;
/// a stray byte seen fails it all the same.
void judge_stray(std::size_t received, std::size_t stray_count, unsigned char first_stray, bool complete,
                 rule_result* result);

/// What came from the board over the whole check, for the flood verdict.
struct byte_flow {
    std::size_t received = 0;  ///< bytes taken from the board
    std::size_t commands = 0;  ///< command bytes written to it
    long long elapsed_us = 0;  ///< since the first command
};

/// What a road may hold of the board's from before the check and give at once (a serial line's
/// or a server's buffer), beyond what the protocol lets the board send.
constexpr std::size_t flood_margin_bytes = 256;

/// The most bytes the protocol lets a board send within `flow`: one reply per command; LED events
/// at most one per shortest blink period (50 ms), one more after each command (a new period may
/// end the running one at the next pass) and the first; and flood_margin_bytes.
double protocol_byte_budget(const byte_flow& flow);

/// The bytes a second that came beyond protocol_byte_budget over the elapsed time; 0 within it.
double flood_bytes_per_second(const byte_flow& flow);

/// "the board floods: N bytes/s beyond what the protocol can send" for `bytes_per_second`.
void format_flood(char* out, std::size_t size, double bytes_per_second);

/// No more bytes than the protocol lets a board send: beyond its budget the rule fails with the
/// rate (whatever it held before), within it the rule keeps its verdict. Adds the figures
/// "budget" and "beyond_per_s".
void judge_flood(const byte_flow& flow, rule_result* result);
