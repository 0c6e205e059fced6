/*
 * Picks complete status lines out of the raw terminal output a child process has written, and
 * waits for one that satisfies the caller's test. The waiting loop alternates between parsing the
 * text gathered so far and pumping the child for more, carrying an offset forward so that no
 * drawing is tested twice.
 */
#include "status_drawing.h"

#include "support_internal.h"

namespace kvo_test {

std::vector<status_drawing> status_drawings(const std::string& out, std::size_t from)
{
    // "LED %3s send: '%c' received: '%c', T = %4s ms, ticker = %4d": fixed columns while values fit.
    constexpr std::size_t width = 59;
    const auto trimmed = [](const std::string& field) { return field.substr(field.find_first_not_of(' ')); };
    std::vector<status_drawing> drawings;
    for (std::size_t at = out.find("\rLED ", from); at != std::string::npos; at = out.find("\rLED ", at + 1)) {
        // A drawing cut off by the end of the output ends the scan; wait_for_drawing parses it
        // again once the rest has come.
        if (at + 1 + width > out.size()) {
            break;
        }
        status_drawing d;
        d.text = out.substr(at + 1, width);
        if (d.text.compare(7, 8, " send: '") != 0 || d.text.compare(16, 13, "' received: '") != 0 ||
            d.text.compare(30, 7, "', T = ") != 0 || d.text.compare(41, 14, " ms, ticker = ") != 0) {
            continue;
        }
        d.led = trimmed(d.text.substr(4, 3));
        d.sent = d.text[15];
        d.received = d.text[29];
        d.period = trimmed(d.text.substr(37, 4));
        // stoi skips the padding blanks, so "  12" gives 12.
        d.ticker = std::stoi(d.text.substr(55, 4));
        d.end = at + 1 + width;
        drawings.push_back(d);
    }
    return drawings;
}

std::optional<status_drawing> wait_for_drawing(child_process& child,
                                               const std::function<bool(const status_drawing&)>& match,
                                               milliseconds deadline, std::size_t from)
{
    const auto end = detail::clock_type::now() + deadline;
    std::size_t checked = from;
    for (;;) {
        for (const status_drawing& d : status_drawings(child.out_text, checked)) {
            if (match(d)) {
                return d;
            }
            checked = d.end;
        }
        const bool open_out = child.terminal.fd >= 0 || child.out.fd >= 0;
        // Checked after the parsing, so text already there counts even with a zero deadline.
        if (detail::clock_type::now() >= end || (!open_out && child.err.fd < 0)) {
            return std::nullopt;
        }
        pump(child, milliseconds(detail::remaining_ms(end)));
    }
}

}  // namespace kvo_test
