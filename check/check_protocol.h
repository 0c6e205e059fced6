// What the check expects of any board, written from the protocol's bytes alone, so that a board
// built on other rules than ours is judged by the protocol and not by our own code.
#pragma once

#include "kvo_protocol.h"

/// What a byte on the reply pipe is: a reply, an LED event, or neither (a stray byte).
enum class received_kind { reply, event, stray };

/// The kind of `byte` as the reply pipe carries it.
constexpr received_kind kind_of(unsigned char byte)
{
    switch (static_cast<char>(byte)) {
    case event_led_off:
    case event_led_on:
        return received_kind::event;
    case reply_ack:
    case reply_bye:
    case reply_unknown:
    case reply_hello:
    case reply_info:
        return received_kind::reply;
    default:
        return received_kind::stray;
    }
}

/// The reply the protocol owes the command byte `command`.
constexpr char expected_reply(unsigned char command)
{
    const char c = static_cast<char>(command);
    if (c >= command_blink_first && c <= command_blink_last) {
        return reply_ack;
    }
    switch (c) {
    case command_stop_e:
    case command_stop_s:
        return reply_ack;
    case command_hello:
        return reply_hello;
    case command_bye:
        return reply_bye;
    default:
        return reply_unknown;
    }
}

/// The blink periods of '1' to '5', in milliseconds, and the board's pass, as the protocol fixes them.
constexpr int check_periods_ms[]{50, 100, 200, 500, 1000};
constexpr int check_pass_ms = 10;
static_assert(sizeof check_periods_ms / sizeof check_periods_ms[0] == command_blink_last - command_blink_first + 1);
