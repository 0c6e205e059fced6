// The telnet side of a serial port on the network (RFC 854 and RFC 2217, telnet with com-port
// control), as a client speaks it to ser2net: pure, bytes in and data bytes, answers and events
// out, so that every rule is tested on a table apart from the socket, as the trace and the
// waveform formats are.
//
// The client wants BINARY and SUPPRESS-GO-AHEAD both ways and offers COM-PORT-OPTION; it refuses
// every other option (ECHO among them) and answers an option only when its state changes, so that
// no two ends answer each other for ever. 0xFF in data is doubled both ways. Every IAC SB ... IAC SE
// is taken out of the data; those of COM-PORT-OPTION (the server's answers to settings, and the
// NOTIFY-MODEMSTATE and NOTIFY-LINESTATE it sends unasked) come out as events.
#pragma once

#include <array>
#include <cstddef>

/// The telnet bytes this client knows.
namespace telnet {
constexpr unsigned char iac = 255;
constexpr unsigned char dont = 254;
constexpr unsigned char do_ = 253;
constexpr unsigned char wont = 252;
constexpr unsigned char will = 251;
constexpr unsigned char sb = 250;
constexpr unsigned char se = 240;
constexpr unsigned char binary = 0;
constexpr unsigned char echo = 1;
constexpr unsigned char sga = 3;
constexpr unsigned char com_port = 44;
/// The server answers a com-port command with its code plus this.
constexpr unsigned char server_offset = 100;
}  // namespace telnet

/// Where the parser is within a telnet command.
enum class telnet_phase : unsigned char { data, iac, option, sub, sub_iac };

/// What one side of an option has been said to be: nothing yet, on or off.
enum class option_said : unsigned char { nothing, on, off };

/// The value bytes of a subnegotiation kept for its event (a longer one is cut).
constexpr std::size_t telnet_value_size = 16;

/// The parser and what has been said of each option. Starts empty.
struct telnet_state {
    telnet_phase phase = telnet_phase::data;
    unsigned char verb = 0;                                  ///< WILL, WONT, DO or DONT awaiting its option
    std::array<unsigned char, 2 + telnet_value_size> sub{};  ///< the subnegotiation so far: option, code, value
    std::size_t sub_length = 0;                              ///< bytes in it, counted past its room too
    std::array<option_said, 256> ours{};                     ///< this side's options (WILL / WONT said)
    std::array<option_said, 256> theirs{};                   ///< the server's options (DO / DONT said)
    /// An IAC and one of telnet's commands (SE to DONT) came, NOP and a subnegotiation's start
    /// among them: the peer speaks telnet. An IAC before any other byte is a raw board's 0xFF.
    bool command_heard = false;
};

enum class telnet_event_kind {
    none,      ///< nothing for the caller (a command taken, a byte of one)
    data,      ///< `byte` is a data byte
    option,    ///< the server said `verb` (WILL, WONT, DO, DONT) of `option`
    com_port,  ///< a COM-PORT-OPTION subnegotiation from the server: `code` and `value`
};

/// What one byte in gives.
struct telnet_event {
    telnet_event_kind kind = telnet_event_kind::none;
    unsigned char byte = 0;
    unsigned char verb = 0;
    unsigned char option = 0;
    unsigned char code = 0;
    std::array<unsigned char, telnet_value_size> value{};
    std::size_t value_length = 0;
};

/// The bytes to send back for one byte in: at most one option command.
struct telnet_answer {
    std::array<unsigned char, 3> bytes{};
    std::size_t length = 0;
};

/// Takes one byte from the server. `answer` gets what to send back (length 0 for nothing).
telnet_event telnet_take(telnet_state* state, unsigned char byte, telnet_answer* answer);

/// The client's opening: WILL and DO BINARY, WILL and DO SGA, WILL COM-PORT-OPTION, said in
/// `state` as well so that the server's agreement is not answered again. Returns its length
/// (15), or 0 when `size` is too small.
std::size_t telnet_offer(telnet_state* state, unsigned char* out, std::size_t size);

/// `byte` as data on the wire: 0xFF doubled. Returns 1 or 2.
std::size_t telnet_escape(unsigned char byte, std::array<unsigned char, 2>* out);

/// What the first bytes of a connection are, for a port given as raw bytes (tcp://).
enum class telnet_start {
    telnet,      ///< IAC, then WILL, WONT, DO, DONT or SB, then an option: a telnet server's opening
    not_telnet,  ///< anything else: the board's bytes
    undecided,   ///< too few bytes yet to tell (none, IAC alone, IAC and a verb)
};

/// Whether `bytes` begin as a telnet server begins a connection (ser2net's telnet accepter says
/// IAC WILL SUPPRESS-GO-AHEAD at once); a board whose first bytes are IAC, a verb and one more is
/// not told from one.
telnet_start telnet_start_of(const unsigned char* bytes, std::size_t length);

/// The com-port commands that set the line.
enum class com_port_command : unsigned char { baud_rate = 1, data_size = 2, parity = 3, stop_size = 4 };

/// One setting to ask for.
struct line_request {
    com_port_command command;
    unsigned value;  ///< the baud rate; 5 to 8; 1 none, 2 odd, 3 even, 4 mark, 5 space; 1, 2, 3 (1.5)
};

/// The line that is set: `baud`, 8 data bits, no parity, one stop bit, in the order sent.
std::array<line_request, 4> line_requests(unsigned baud);

/// IAC SB COM-PORT-OPTION command value IAC SE, the value big-endian in 4 bytes for the baud rate
/// and 1 for the rest, 0xFF doubled. Returns the length, or 0 when `size` is too small.
std::size_t encode_line_request(const line_request& request, unsigned char* out, std::size_t size);

/// Whether `event` is the server's answer to `request` (its code is the command's plus 100),
/// whatever value it took.
bool answers_request(const telnet_event& event, const line_request& request);

/// The value an answer carries, read as `request`'s is written; false when it has not that length.
bool answer_value(const telnet_event& event, const line_request& request, unsigned* value);

/// "SET-BAUDRATE", "SET-DATASIZE", "SET-PARITY" or "SET-STOPSIZE".
const char* com_port_command_name(com_port_command command);

/// A value as a person reads it: "115200", "8", "none", "1", "1.5", or the number for one
/// unknown. Returns the length, or -1 when `size` is too small.
int format_line_value(char* out, std::size_t size, com_port_command command, unsigned value);
