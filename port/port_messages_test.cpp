// The texts both programs print of a board's port, on tables: each failed open that they say
// alike, and where an opened board is, with its line and without.
#include "port_messages.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Builds the outcome of an open by hand, so the sentences are tested with no device or server. The
// reason is copied into the fixed array inside port_opening, and snprintf would cut one that is
// too long. The refusal keeps its default, so a row that needs one sets it afterwards.
port_opening opening_of(port_open_result result, int error, const char* text)
{
    port_opening opening;
    opening.result = result;
    opening.error = error;
    snprintf(opening.text, sizeof opening.text, "%s", text);
    return opening;
}

TEST(PortMessages, WhatAFailedOpenSays)
{
    // With error 0 and no text, the fault in the refusal is all that the sentence for this row can
    // be made from.
    port_opening held = opening_of(port_open_result::refused, 0, "");
    held.refusal.fault = device_fault::held;
    // strerror is asked at run time, so the expectation follows the C library's own wording. The
    // dialout hint belongs to EACCES alone: the EIO row ends right after the reason.
    const std::string no_dialout =
        std::string("cannot open /dev/ttyACM0: ") + strerror(EACCES) + " (is the user in the dialout group?)";
    // An empty expected text means that the formatter has no shared sentence for this result: it
    // must return 0 and leave an empty string. The order of rows matters, since the check on a
    // short buffer below picks table[3], the line_not_set row; a row added above it would move
    // that index.
    const struct {
        const char* address;
        port_opening opening;
        std::string text;
    } table[] = {
        {"/dev/ttyACM0", held, "cannot use /dev/ttyACM0: another program holds it"},
        {"/dev/ttyACM0", opening_of(port_open_result::failed, EACCES, ""), no_dialout},
        {"/dev/ttyACM0", opening_of(port_open_result::failed, EIO, ""),
         std::string("cannot open /dev/ttyACM0: ") + strerror(EIO)},
        {"/dev/ttyACM0", opening_of(port_open_result::line_not_set, EINVAL, ""),
         std::string("cannot set the line on /dev/ttyACM0: ") + strerror(EINVAL)},
        {"rfc2217://127.0.0.1:4000", opening_of(port_open_result::server_said, 0, "Port already in use"),
         "rfc2217://127.0.0.1:4000 says \"Port already in use\""},
        {"rfc2217://127.0.0.1:4000",
         opening_of(port_open_result::not_negotiated, 0, "the server refuses COM-PORT-OPTION: no RFC 2217 there"),
         "rfc2217://127.0.0.1:4000: the server refuses COM-PORT-OPTION: no RFC 2217 there"},
        {"tcp://nowhere.invalid:4000",
         opening_of(port_open_result::unresolved, 0, "cannot resolve nowhere.invalid: Name or service not known"),
         "tcp://nowhere.invalid:4000: cannot resolve nowhere.invalid: Name or service not known"},
        {"tcp://127.0.0.1:4130",
         opening_of(port_open_result::foreign, 0,
                    "the listener on this machine is nobody's (uid 65534), neither yours nor root's"),
         "tcp://127.0.0.1:4130 is another user's: the listener on this machine is nobody's (uid 65534), neither "
         "yours nor root's"},
        // A scheme swapped: the address to use instead, with the host and port as given.
        {"tcp://127.0.0.1:4000", opening_of(port_open_result::other_scheme, 0, ""),
         "tcp://127.0.0.1:4000: this port speaks telnet: use rfc2217://127.0.0.1:4000"},
        {"tcp://[::1]:4000", opening_of(port_open_result::other_scheme, 0, ""),
         "tcp://[::1]:4000: this port speaks telnet: use rfc2217://[::1]:4000"},
        {"tcp:///run/user/1000/rack-3", opening_of(port_open_result::other_scheme, 0, ""),
         "tcp:///run/user/1000/rack-3: this socket speaks telnet: use rfc2217:///run/user/1000/rack-3"},
        {"rfc2217:///run/user/1000/rack-3", opening_of(port_open_result::other_scheme, 0, "no answer (nothing came)"),
         "rfc2217:///run/user/1000/rack-3: no telnet here: use tcp:///run/user/1000/rack-3; no answer (nothing came)"},
        // An address's own bytes are shown, not sent.
        {"tcp:///tmp/a\x1b[2J", opening_of(port_open_result::absent, 0, ""), ""},
        {"tcp:///tmp/a\x1b[2J", opening_of(port_open_result::unusable, 0, "not a socket but a FIFO"),
         "tcp:///tmp/a\\x1b[2J: not a socket but a FIFO"},
        {"rfc2217://rack-3.lab:4001",
         opening_of(port_open_result::other_scheme, 0,
                    "no answer to the offer of COM-PORT-OPTION within 3 s (nothing came)"),
         "rfc2217://rack-3.lab:4001: no telnet here: use tcp://rack-3.lab:4001; no answer to the offer of "
         "COM-PORT-OPTION within 3 s (nothing came)"},
        {"rfc2217://127.0.0.1:4001",
         opening_of(port_open_result::other_scheme, 0,
                    "no answer to the offer of COM-PORT-OPTION within 3 s (15 bytes came, none of them the answer)"),
         "rfc2217://127.0.0.1:4001: no telnet here: use tcp://127.0.0.1:4001; no answer to the offer of "
         "COM-PORT-OPTION within 3 s (15 bytes came, none of them the answer)"},
        // Out of descriptors on this machine: no socket, no lookup.
        {"tcp://127.0.0.1:4000", opening_of(port_open_result::failed, EMFILE, ""),
         std::string("cannot open tcp://127.0.0.1:4000: ") + strerror(EMFILE)},
        // Each program says these its own way.
        {"/dev/ttyACM0", opening_of(port_open_result::absent, ENOENT, ""), ""},
        {"/dev/ttyACM0", opening_of(port_open_result::opened, 0, ""), ""},
        {"tcp://127.0.0.1:4000", opening_of(port_open_result::stopped, 0, ""), ""},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.text);
        char text[port_text_size];
        // The return value is the length without the terminator, so it is compared with the
        // string's size; the rows with no sentence expect 0 here.
        EXPECT_EQ(format_port_failure(text, sizeof text, row.address, row.opening), row.text.size());
        // One side is a std::string, so this compares characters, not addresses. It also needs the
        // terminator to be written when the length is 0.
        EXPECT_EQ(text, row.text);
    }
    // Room for 11 characters and the terminator, far less than the sentence of the row used.
    char small[12];
    // A cut text reports what was written, 11, unlike snprintf, which would report the length of
    // the whole sentence.
    EXPECT_EQ(format_port_failure(small, sizeof small, "/dev/ttyACM0", table[3].opening), sizeof small - 1);
    // The first 11 characters of "cannot set the line on /dev/ttyACM0", the last one being the
    // space after "set".
    EXPECT_EQ(std::string(small), "cannot set ");
}

// Parses the address of a row. EXPECT_TRUE is used because gtest's ASSERT macros return without a
// value and so can't stand in a function that returns one; a bad address marks the test failed and
// the function still returns. The address points into `text`, which must therefore outlive it; the
// string literals of the tables do.
board_address address_of(const char* text)
{
    board_address address;
    char problem[256];
    EXPECT_TRUE(parse_board_address(text, &address, problem, sizeof problem)) << problem;
    return address;
}

// A connection that nothing answered is told from a port that nobody listens on; on a UNIX
// socket, a forward not there from one that has ended.
TEST(PortMessages, WhyNobodyTookTheConnection)
{
    const std::string no_server = "check that ser2net runs there, or the tunnel to it, and that the address is right";
    const std::string no_forward = "check that the ssh forward to it runs, and that the path is right";
    // The same error reads differently by the kind of address. ECONNREFUSED on a host and port
    // gives the advice about ser2net, while on a socket's path it means that the forward has
    // ended. An error of 0 with "end of file" is a connection closed early and gets the general
    // advice for its kind of address.
    const struct {
        const char* address;
        port_opening opening;
        std::string text;
    } table[] = {
        {"tcp://127.0.0.1:4001", opening_of(port_open_result::absent, ECONNREFUSED, "ECONNREFUSED"), no_server},
        {"rfc2217://rack-3:4000", opening_of(port_open_result::absent, 0, "end of file"), no_server},
        {"tcp://rack-3:4001", opening_of(port_open_result::absent, ETIMEDOUT, "ETIMEDOUT"),
         "nothing answered the connection within 3 s: the host or a firewall drops it, or the server there accepts "
         "no more connections"},
        {"rfc2217:///run/user/1000/rack-3", opening_of(port_open_result::absent, ENOENT, "ENOENT"), no_forward},
        {"rfc2217:///run/user/1000/rack-3", opening_of(port_open_result::absent, 0, "end of file"), no_forward},
        {"tcp:///run/user/1000/rack-3", opening_of(port_open_result::absent, ECONNREFUSED, "ECONNREFUSED"),
         "nobody listens on it: the forward that made it has ended"},
        {"rfc2217:///run/user/1000/rack-3", opening_of(port_open_result::absent, EAGAIN, "EAGAIN"),
         "the listener there accepts no more connections"},
    };
    for (const auto& row : table) {
        // Several rows expect the same sentence, so the trace names the address and the reason to
        // tell them apart.
        SCOPED_TRACE(std::string(row.address) + " " + row.opening.text);
        char text[port_text_size];
        EXPECT_EQ(format_network_absence(text, sizeof text, address_of(row.address), row.opening), row.text.size());
        EXPECT_EQ(text, row.text);
    }
}

TEST(PortMessages, TheBoardsBytesDroppedWhileConnecting)
{
    board_port port;
    char text[port_text_size];
    // A port just made has dropped nothing, so there is nothing to say: length 0 and an empty
    // string.
    EXPECT_EQ(format_early_drop(text, sizeof text, "rfc2217://127.0.0.1:4000", port), 0u);
    EXPECT_STREQ(text, "");
    // The count a connection would leave if 70000 bytes came and 65536 were kept: 70000 - 65536 =
    // 4464.
    port.own.early_dropped = 4464;
    const std::string said = "rfc2217://127.0.0.1:4000: 4464 of the board's bytes that came while connecting were "
                             "dropped (the first 65536 are kept)";
    EXPECT_EQ(format_early_drop(text, sizeof text, "rfc2217://127.0.0.1:4000", port), said.size());
    EXPECT_EQ(text, said);
}

TEST(PortMessages, WhereTheBoardIs)
{
    const struct {
        const char* address;
        const char* name;
        bool with_line;
        const char* text;
    } table[] = {
        {"/dev/ttyACM0", "/dev/ttyACM0", true, "/dev/ttyACM0, 115200 baud"},
        {"/dev/serial/by-id/usb-x-if02", "/dev/ttyACM0", true,
         "/dev/serial/by-id/usb-x-if02 (/dev/ttyACM0), 115200 baud"},
        {"/dev/serial/by-id/usb-x-if02", "/dev/ttyACM0", false, "/dev/serial/by-id/usb-x-if02 (/dev/ttyACM0)"},
        {"/dev/ttyACM0", "/dev/ttyACM0", false, "/dev/ttyACM0"},
        {"rfc2217://127.0.0.1:4000", "rfc2217://127.0.0.1:4000", true, "rfc2217://127.0.0.1:4000, 115200 8N1"},
        {"rfc2217://127.0.0.1:4000", "rfc2217://127.0.0.1:4000", false, "rfc2217://127.0.0.1:4000"},
        {"tcp://127.0.0.1:4000", "tcp://127.0.0.1:4000", true, "tcp://127.0.0.1:4000"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.text);
        char text[port_text_size];
        // The baud rate is passed for each row, also where the expected text leaves it out, so
        // those rows check that it stays out.
        EXPECT_EQ(format_port_place(text, sizeof text, address_of(row.address), row.name, 115200, row.with_line),
                  strlen(row.text));
        // Both sides are C strings here, and EXPECT_EQ would compare their addresses.
        EXPECT_STREQ(text, row.text);
    }
}

}  // namespace
