// The running check as its rules drive the board: one record of everything the run has seen so
// far, and the verbs a rule drives with. The intake (check_intake.cpp) takes each byte from the
// board, logs it on the trace and files it: an LED event in the run's list, a stray byte counted,
// a fault where one shows. The commands (check_commands.cpp) write a byte and wait, with a bound,
// for its reply or for events. Every wait ends at a deadline, a stop signal or the board's end.
#pragma once

#include "check_board.h"
#include "check_options.h"
#include "check_progress.h"
#include "check_protocol.h"
#include "check_trace.h"
#include "check_verdicts.h"

#include <array>
#include <cstddef>

/// How a rule's drive, or one of its waits, ended.
enum class run_end {
    done,        ///< as planned
    waited_out,  ///< a wait ran out: the rule fails, and the board is asked whether it still answers
    ended,       ///< the board's side ended (end of file, or a write that failed)
    stopped,     ///< a stop signal came
};

constexpr long long ms_us = 1000;
constexpr long long pass_us = check_pass_ms * ms_us;
/// The bound of a wait for one reply: a hundred passes, far beyond any board's answer.
constexpr long long reply_wait_us = 1000 * ms_us;

/// Every LED event a run keeps, from the first contact on.
constexpr std::size_t run_events_max = 8192;

struct check_run {
    board_line* line = nullptr;
    const check_options* options = nullptr;
    check_trace* trace = nullptr;
    std::size_t rule_index = 0;                       ///< the running rule's place in the results, for its samples
    std::array<timed_byte, run_events_max> events{};  ///< every LED event since the first contact, the first ones kept
    std::size_t event_count = 0;                      ///< those kept in `events`
    std::size_t total_events = 0;                     ///< every LED event, those beyond the list's room too
    timed_byte last_event{};                          ///< the latest LED event, once total_events > 0
    int blink_period_ms = 0;                          ///< the period last commanded; 0 before any
    std::size_t received = 0;                         ///< bytes taken from the board
    std::size_t commands = 0;                         ///< command bytes written
    long long started_us = 0;                         ///< the first command's time
    std::size_t stray_count = 0;                      ///< bytes that were neither a reply nor an event
    unsigned char first_stray = 0;
    long long last_wait_us = 0;  ///< how long the last wait that ran out waited
    bool ended = false;          ///< the board ended in order (the simulator after 'b')
    /// Why the rules from here on do not run ("not run: the board ended in bye"); empty while
    /// the run goes on.
    char cut[160] = {};
    /// The long run counts the replies owed: one that comes when none is owed is a fault.
    bool counting_replies = false;
    std::size_t owed_replies = 0;
    progress_line progress;
};

/// One byte from the board, waiting until `deadline_us` at most, logged and filed.
read_outcome take(check_run* run, long long deadline_us, timed_byte* got);

/// The next byte of `kind`; the others on the way are logged and passed over.
read_outcome next_of(check_run* run, received_kind kind, long long deadline_us, timed_byte* got);

/// The next byte that is not an LED event: a reply, or a stray byte in its place.
read_outcome next_answer(check_run* run, long long deadline_us, timed_byte* got);

/// Takes and logs whatever comes until `until_us`: done then, or how the board's side ended.
run_end watch(check_run* run, long long until_us);

/// A read's outcome as a drive's end: a byte is done, a deadline passed is waited out.
run_end end_of(read_outcome outcome);

/// Writes one command byte, logged; false when the board's side has gone.
bool send(check_run* run, unsigned char byte);

/// A wait for the reply to `command` (the last one sent before it) that ran out, on the time line.
void mark_missing_reply(check_run* run, unsigned char command);

/// One command and its reply, within reply_wait_us.
run_end command(check_run* run, unsigned char byte, timed_byte* reply);

/// `count` LED events, each within two periods of `period_ms` and reply_wait_us; each one into
/// `into` (counted by `*taken`) when it is given.
run_end events(check_run* run, int count, int period_ms, timed_byte* into = nullptr, std::size_t* taken = nullptr);

/// The period of the blink command '1' to '5', in milliseconds.
int period_of(unsigned char command);

/// The rules from here on not run: "not run: stopped by SIGINT", named as every report names a
/// signal.
void cut_by_signal(check_run* run, int signal_number);

/// What came from the board so far, for the flood verdict.
byte_flow flow_of(const check_run& run);
