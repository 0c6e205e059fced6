#include "board_io.h"

#include "serial_device.h"

#include <cerrno>

#include <sys/socket.h>
#include <unistd.h>

namespace {

bool speaks_telnet(const link_state* state)
{
    return state->options->board.kind == board_address_kind::rfc2217;
}

// Writes `length` bytes to the board. A socket gets MSG_NOSIGNAL: a server that has gone is a
// board gone, not a signal that stops the link.
ssize_t put_bytes(const link_state* state, const unsigned char* bytes, std::size_t length)
{
    if (address_is_network(state->options->board)) {
        return send(state->device, bytes, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    return write(state->device, bytes, length);
}

}  // namespace

int board_put(link_state* state, unsigned char byte)
{
    if (state->escape_owed) {
        const unsigned char owed = telnet::iac;
        if (put_bytes(state, &owed, 1) != 1) {
            return -1;
        }
        state->escape_owed = false;
    }
    std::array<unsigned char, 2> wire{};
    const std::size_t length = speaks_telnet(state) ? telnet_escape(byte, &wire) : 1;
    wire[0] = byte;
    const ssize_t wrote = put_bytes(state, wire.data(), length);
    if (wrote <= 0) {
        return -1;
    }
    // Half of a doubled 0xFF: the byte is on its way, and its second half goes first next time.
    state->escape_owed = static_cast<std::size_t>(wrote) < length;
    return 1;
}

ssize_t board_take(link_state* state, unsigned char* data, std::size_t size, std::size_t* data_count)
{
    *data_count = 0;
    unsigned char bytes[64];
    const std::size_t room = size < sizeof bytes ? size : sizeof bytes;
    const ssize_t got = read(state->device, bytes, room);
    if (got <= 0 || !speaks_telnet(state)) {
        for (ssize_t i = 0; i < got; ++i) {
            data[i] = bytes[i];
        }
        *data_count = got > 0 ? static_cast<std::size_t>(got) : 0;
        return got;
    }
    for (ssize_t i = 0; i < got; ++i) {
        telnet_answer answer;
        const telnet_event event = telnet_take(&state->telnet, bytes[i], &answer);
        if (event.kind == telnet_event_kind::data) {
            data[(*data_count)++] = event.byte;
        }
        // An option asked again while bytes flow: answered at once. A socket without room for
        // three bytes has a server that takes nothing, which the commands' stall will show.
        // The second half of a doubled 0xFF goes first: an answer between the halves would turn
        // them into a command of their own.
        if (answer.length > 0 && state->escape_owed) {
            const unsigned char owed = telnet::iac;
            state->escape_owed = put_bytes(state, &owed, 1) != 1;
        }
        if (answer.length > 0 && !state->escape_owed) {
            const ssize_t ignored = put_bytes(state, answer.bytes.data(), answer.length);
            (void)ignored;
        }
    }
    return got;
}

const char* board_error_name(const link_state* state, const char* fallback)
{
    int error = 0;
    socklen_t length = sizeof error;
    if (!address_is_network(state->options->board) ||
        getsockopt(state->device, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error == 0) {
        return fallback;
    }
    return error_name(error);
}
