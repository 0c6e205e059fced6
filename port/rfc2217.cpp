/*
 * Parses telnet a byte at a time and builds the commands that set a serial line, leaving all
 * sending to the caller. telnet_take moves telnet_state through its phases: take_command gets the
 * byte after an IAC, take_option the option after a verb, and end_sub a finished subnegotiation.
 * One state serves one connection; telnet_offer should mark it before the server's replies are
 * parsed, or its agreement would be answered again. For the line, line_requests gives the
 * settings, encode_line_request writes each one, and answers_request followed by answer_value
 * reads the server's reply out of an event.
 */
#include "rfc2217.h"

#include <cstdio>

namespace {

// What this client takes on for itself, and what it asks the server to do.
bool wanted_ours(unsigned char option)
{
    return option == telnet::binary || option == telnet::sga || option == telnet::com_port;
}

bool wanted_theirs(unsigned char option)
{
    // COM-PORT-OPTION is absent because this side is the one that offers it: a server's own WILL
    // for it is refused with DONT.
    return option == telnet::binary || option == telnet::sga;
}

void answer_with(telnet_answer* answer, unsigned char verb, unsigned char option)
{
    answer->bytes = {telnet::iac, verb, option};
    answer->length = 3;
}

// The server's WILL, WONT, DO or DONT. An option is answered only when what this side has said of
// it changes (RFC 1143's rule): a request for the state already said needs no answer, and an
// answer never draws one.
void take_option(telnet_state* state, unsigned char verb, unsigned char option, telnet_answer* answer)
{
    option_said& ours = state->ours[option];
    option_said& theirs = state->theirs[option];
    switch (verb) {
    case telnet::do_:
        // After telnet_offer the state for COM-PORT-OPTION is already on, so the server's DO 44
        // draws no answer. DO ECHO finds `nothing`, which is not off, and gets one WONT; a second
        // DO ECHO gets none.
        if (wanted_ours(option) && ours != option_said::on) {
            ours = option_said::on;
            answer_with(answer, telnet::will, option);
        } else if (!wanted_ours(option) && ours != option_said::off) {
            ours = option_said::off;
            answer_with(answer, telnet::wont, option);
        }
        break;
    case telnet::dont:
        // Tested before the state is overwritten below: WONT is owed only if WILL was said. A DONT
        // for an option never mentioned just records off.
        if (ours == option_said::on) {
            answer_with(answer, telnet::wont, option);
        }
        ours = option_said::off;
        break;
    case telnet::will:
        if (wanted_theirs(option) && theirs != option_said::on) {
            theirs = option_said::on;
            answer_with(answer, telnet::do_, option);
        } else if (!wanted_theirs(option) && theirs != option_said::off) {
            theirs = option_said::off;
            answer_with(answer, telnet::dont, option);
        }
        break;
    case telnet::wont:
        if (theirs == option_said::on) {
            answer_with(answer, telnet::dont, option);
        }
        theirs = option_said::off;
        break;
    default:
        break;
    }
}

void keep_sub_byte(telnet_state* state, unsigned char byte)
{
    // Bytes past the room are counted but not stored, so a long subnegotiation can't write outside
    // `sub`.
    if (state->sub_length < state->sub.size()) {
        state->sub[state->sub_length] = byte;
    }
    ++state->sub_length;
}

// A whole subnegotiation: COM-PORT-OPTION's come out as an event, every other one is dropped.
telnet_event end_sub(telnet_state* state)
{
    telnet_event event;
    // Both the option and the code must be there, or the subtraction of 2 below would wrap. The
    // answer 44, 101, 0, 1, 194, 0 gives code 101 and 4 value bytes.
    if (state->sub_length >= 2 && state->sub[0] == telnet::com_port) {
        event.kind = telnet_event_kind::com_port;
        event.code = state->sub[1];
        // The count may exceed the room, so it is cut to 18 first; that leaves at most 16 value
        // bytes, just what the event holds.
        const std::size_t kept = state->sub_length < state->sub.size() ? state->sub_length : state->sub.size();
        event.value_length = kept - 2;
        for (std::size_t i = 0; i < event.value_length; ++i) {
            event.value[i] = state->sub[i + 2];
        }
    }
    state->sub_length = 0;
    return event;
}

// The byte after an IAC outside a subnegotiation.
telnet_event take_command(telnet_state* state, unsigned char byte)
{
    telnet_event event;
    // Most commands end here; only a verb or SB moves the phase on below.
    state->phase = telnet_phase::data;
    // The range stops at 254, so a doubled 0xFF doesn't count as a command. Once true, it stays
    // true.
    state->command_heard = state->command_heard || (byte >= telnet::se && byte <= telnet::dont);
    if (byte == telnet::iac) {
        event.kind = telnet_event_kind::data;
        event.byte = byte;
    } else if (byte >= telnet::will && byte <= telnet::dont) {
        state->verb = byte;
        state->phase = telnet_phase::option;
    } else if (byte == telnet::sb) {
        state->sub_length = 0;
        state->phase = telnet_phase::sub;
    }
    // NOP, GA, a lone SE and the rest carry nothing for a serial line.
    return event;
}

}  // namespace

telnet_event telnet_take(telnet_state* state, unsigned char byte, telnet_answer* answer)
{
    // Cleared at each call, so the caller must send an answer before passing the next byte.
    answer->length = 0;
    telnet_event event;
    switch (state->phase) {
    case telnet_phase::data:
        if (byte == telnet::iac) {
            state->phase = telnet_phase::iac;
        } else {
            event.kind = telnet_event_kind::data;
            event.byte = byte;
        }
        break;
    case telnet_phase::iac:
        event = take_command(state, byte);
        break;
    case telnet_phase::option:
        take_option(state, state->verb, byte, answer);
        // Reported even when no answer is due, so the caller also sees a server's agreement or
        // refusal.
        event.kind = telnet_event_kind::option;
        event.verb = state->verb;
        event.option = byte;
        state->phase = telnet_phase::data;
        break;
    case telnet_phase::sub:
        if (byte == telnet::iac) {
            state->phase = telnet_phase::sub_iac;
        } else {
            keep_sub_byte(state, byte);
        }
        break;
    case telnet_phase::sub_iac:
        if (byte == telnet::iac) {
            // A doubled 0xFF in a value is kept as one byte.
            keep_sub_byte(state, byte);
            state->phase = telnet_phase::sub;
        } else if (byte == telnet::se) {
            state->phase = telnet_phase::data;
            event = end_sub(state);
        } else {
            // IAC and a command inside a subnegotiation: the subnegotiation was cut off; it is
            // dropped and the command taken as one.
            state->sub_length = 0;
            event = take_command(state, byte);
        }
        break;
    }
    return event;
}

std::size_t telnet_offer(telnet_state* state, unsigned char* out, std::size_t size)
{
    constexpr unsigned char offer[] = {
        telnet::iac,    telnet::will, telnet::binary, telnet::iac,  telnet::do_,
        telnet::binary, telnet::iac,  telnet::will,   telnet::sga,  telnet::iac,
        telnet::do_,    telnet::sga,  telnet::iac,    telnet::will, telnet::com_port,
    };
    // Refused before anything is written or marked, so the state never claims an offer that didn't
    // fit.
    if (size < sizeof offer) {
        return 0;
    }
    for (std::size_t i = 0; i < sizeof offer; ++i) {
        out[i] = offer[i];
    }
    // Only what the offer says is marked; `theirs` has no COM-PORT-OPTION because no DO was said
    // for it.
    state->ours[telnet::binary] = option_said::on;
    state->ours[telnet::sga] = option_said::on;
    state->ours[telnet::com_port] = option_said::on;
    state->theirs[telnet::binary] = option_said::on;
    state->theirs[telnet::sga] = option_said::on;
    return sizeof offer;
}

std::size_t telnet_escape(unsigned char byte, std::array<unsigned char, 2>* out)
{
    *out = {byte, byte};
    return byte == telnet::iac ? 2 : 1;
}

telnet_start telnet_start_of(const unsigned char* bytes, std::size_t length)
{
    if (length == 0) {
        return telnet_start::undecided;
    }
    if (bytes[0] != telnet::iac) {
        return telnet_start::not_telnet;
    }
    if (length == 1) {
        return telnet_start::undecided;
    }
    // SB sits just below the four verbs: 250 to 254.
    static_assert(telnet::sb + 1 == telnet::will && telnet::will + 3 == telnet::dont, "SB, then the four verbs");
    // FF FF 41 is the board's data, while FF FB 03 is a telnet opening; FF FB alone stays
    // undecided until the option comes.
    if (bytes[1] < telnet::sb || bytes[1] > telnet::dont) {
        return telnet_start::not_telnet;
    }
    return length == 2 ? telnet_start::undecided : telnet_start::telnet;
}

std::array<line_request, 4> line_requests(unsigned baud)
{
    return {{
        {com_port_command::baud_rate, baud},
        {com_port_command::data_size, 8},
        {com_port_command::parity, 1},
        {com_port_command::stop_size, 1},
    }};
}

namespace {

std::size_t value_length(com_port_command command)
{
    return command == com_port_command::baud_rate ? 4 : 1;
}

}  // namespace

std::size_t encode_line_request(const line_request& request, unsigned char* out, std::size_t size)
{
    // The longest case: 4 bytes of header, 4 value bytes each doubled, and IAC SE, 14 in all.
    unsigned char bytes[4 + 2 * 4 + 2];
    std::size_t length = 0;
    bytes[length++] = telnet::iac;
    bytes[length++] = telnet::sb;
    bytes[length++] = telnet::com_port;
    bytes[length++] = static_cast<unsigned char>(request.command);
    const std::size_t count = value_length(request.command);
    for (std::size_t i = 0; i < count; ++i) {
        // The highest byte goes first: 115200 becomes 00 01 C2 00.
        const auto byte = static_cast<unsigned char>(request.value >> (8 * (count - 1 - i)));
        bytes[length++] = byte;
        // An undoubled 0xFF would be read as the start of a command: 65280 is sent as 00 00 FF FF
        // 00.
        if (byte == telnet::iac) {
            bytes[length++] = byte;
        }
    }
    bytes[length++] = telnet::iac;
    bytes[length++] = telnet::se;
    // Checked once doubling has settled the length, so `out` never gets part of a request.
    if (size < length) {
        return 0;
    }
    for (std::size_t i = 0; i < length; ++i) {
        out[i] = bytes[i];
    }
    return length;
}

bool answers_request(const telnet_event& event, const line_request& request)
{
    return event.kind == telnet_event_kind::com_port &&
           event.code == static_cast<unsigned char>(request.command) + telnet::server_offset;
}

bool answer_value(const telnet_event& event, const line_request& request, unsigned* value)
{
    // The code isn't checked here; that is for answers_request, called first. On a wrong length
    // `*value` is left alone.
    if (event.value_length != value_length(request.command)) {
        return false;
    }
    unsigned result = 0;
    for (std::size_t i = 0; i < event.value_length; ++i) {
        result = result << 8 | event.value[i];
    }
    *value = result;
    return true;
}

const char* com_port_command_name(com_port_command command)
{
    switch (command) {
    case com_port_command::baud_rate:
        return "SET-BAUDRATE";
    case com_port_command::data_size:
        return "SET-DATASIZE";
    case com_port_command::parity:
        return "SET-PARITY";
    case com_port_command::stop_size:
        return "SET-STOPSIZE";
    }
    return "?";
}

int format_line_value(char* out, std::size_t size, com_port_command command, unsigned value)
{
    int length = -1;
    // The bounds protect the index value - 1; a parity of 0 or 6 is printed as a number.
    if (command == com_port_command::parity && value >= 1 && value <= 5) {
        constexpr const char* parities[] = {"none", "odd", "even", "mark", "space"};
        length = snprintf(out, size, "%s", parities[value - 1]);
    } else if (command == com_port_command::stop_size && value == 3) {
        length = snprintf(out, size, "1.5");
    } else {
        length = snprintf(out, size, "%u", value);
    }
    // snprintf returns the length the whole text needs, so one equal to `size` was cut too:
    // "115200" needs a size of 7.
    return length < 0 || static_cast<std::size_t>(length) >= size ? -1 : length;
}
