// What kvo-link and kvo-check both say of a board's port, made once: pure, so that each text is
// tested on a table, and without the program's name, which each program puts before it. What a
// program alone says (kvo-link's "waiting for the board", each program's words for a board that
// is not there) stays in it. Every address, path and name in them is shown as every text from
// outside is (text_escape.h: "\xNN" for a byte that does not print).
#pragma once

#include "board_address.h"
#include "board_port.h"

#include <cstddef>

/// Room for any of the texts below: a path as long as PATH_MAX, a link on the way, and the words.
constexpr std::size_t port_text_size = 2 * 256 + 4096;

/// What a failed open says, for the results that both programs say alike, `given` being the
/// address as given:
///   refused         format_device_refusal's text ("/dev/pts/3 is the terminal of ...")
///   failed          "cannot open PATH: STRERROR", with " (is the user in the dialout group?)" after EACCES
///   line_not_set    "cannot set the line on PATH: STRERROR"
///   server_said     "ADDRESS says \"MESSAGE\""
///   not_negotiated  "ADDRESS: TEXT"; unresolved and unusable the same
///   foreign         "ADDRESS is another user's: TEXT" ("the listener on this machine is nobody's
///                   (uid 65534), neither yours nor root's")
///   other_scheme    "tcp://HOST:PORT: this port speaks telnet: use rfc2217://HOST:PORT" ("this socket"
///                   for tcp:///PATH), and
///                   "rfc2217://HOST:PORT: no telnet here: use tcp://HOST:PORT; TEXT"
/// Empty for opened, absent and stopped. Returns the length (cut to fit `size`).
std::size_t format_port_failure(char* out, std::size_t size, const char* given, const port_opening& opening);

/// What follows "no board on ADDRESS (REASON)" for a network address that nobody took: when
/// nothing answered the connection within connect_bound_ms (ETIMEDOUT)
///   "nothing answered the connection within 3 s: the host or a firewall drops it, or the server
///   there accepts no more connections"
/// and otherwise (refused, reset, closed without a word)
///   "check that ser2net runs there, or the tunnel to it, and that the address is right".
/// On a UNIX socket: nothing there (ENOENT)
///   "check that the ssh forward to it runs, and that the path is right",
/// a socket that nobody listens on (ECONNREFUSED)
///   "nobody listens on it: the forward that made it has ended",
/// a listener whose queue is full (EAGAIN)
///   "the listener there accepts no more connections",
/// and the first of these otherwise. Returns the length (cut to fit `size`).
std::size_t format_network_absence(char* out, std::size_t size, const board_address& address,
                                   const port_opening& opening);

/// For an opened port whose board sent more while it was connected than the room kept for it:
/// "ADDRESS: N of the board's bytes that came while connecting were dropped (the first 65536 are
/// kept)". Empty when none were. Returns the length (cut to fit `size`).
std::size_t format_early_drop(char* out, std::size_t size, const char* address, const board_port& port);

/// Where the board is, as said after "board on ": "PATH, N baud", or "PATH (NAME), N baud" when
/// the device's own `name` is another; "ADDRESS, N 8N1" for rfc2217://, and "ADDRESS" for tcp://,
/// whose line is set at the server. Without `with_line` the speed is left out: "PATH (NAME)",
/// "ADDRESS". Returns the length (cut to fit `size`).
std::size_t format_port_place(char* out, std::size_t size, const board_address& address, const char* name,
                              unsigned baud, bool with_line);
