// The board's own console, on its second serial port: what the simulator prints on its terminal,
// the messages of b, e, h and s and a spinner that turns one step per LED event. The loop queues
// the text here and hands it to the transmitter a byte at a time whenever that is free, so that a
// message never holds up a pass. Only the loop touches it: no interrupt, no locking.
#pragma once

#include "board_rules.h"
#include "board_spinner.h"

constexpr unsigned console_queue_size = 64;
static_assert((console_queue_size & (console_queue_size - 1)) == 0,
              "the counts wrap: a power of two keeps the index right");

struct console {
    unsigned char bytes[console_queue_size];
    unsigned written;  // bytes queued so far, modulo 2^32
    unsigned sent;     // bytes handed to the transmitter so far, modulo 2^32
    unsigned spinner;  // the spinner's next step, 0 to board_spinner_steps - 1
};

constexpr console console_initial{{}, 0, 0, 0};

// Queues `text` whole, or nothing of it: returns false when it does not fit. A console that
// nobody reads fast enough loses whole texts, never the middle of one.
inline bool console_put_text(console* out, const char* text)
{
    unsigned length = 0;
    while (text[length] != '\0') {
        ++length;
    }
    if (length > console_queue_size - (out->written - out->sent)) {
        return false;
    }
    for (unsigned i = 0; i < length; ++i) {
        out->bytes[(out->written + i) % console_queue_size] = static_cast<unsigned char>(text[i]);
    }
    out->written += length;
    return true;
}

// Queues the message's text, if it has one.
inline void console_put_message(console* out, board_message message)
{
    const char* const text = board_message_text(message);
    if (text != nullptr) {
        console_put_text(out, text);
    }
}

// Queues "\r" and the spinner's character, and turns it a step on.
inline void console_turn_spinner(console* out)
{
    const char step[3] = {'\r', board_spinner_char(out->spinner), '\0'};
    console_put_text(out, step);
    out->spinner = board_spinner_next(out->spinner);
}

inline bool console_pending(const console* out)
{
    return out->written != out->sent;
}

// Takes the next byte to send; returns false when nothing is queued.
inline bool console_take(console* out, unsigned char* byte)
{
    if (!console_pending(out)) {
        return false;
    }
    *byte = out->bytes[out->sent % console_queue_size];
    out->sent += 1;
    return true;
}
