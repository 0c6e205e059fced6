// The controller's status line as a test reads it off the terminal.
#pragma once

#include "child_process.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kvo_test {

// One drawing of the controller's status line, taken apart at its fixed columns.
struct status_drawing {
    std::string text;      // the 59 characters after the "\r"
    std::string led;       // "on" or "off"
    char sent = 0;
    char received = 0;
    std::string period;    // T as shown: digits or "???"
    int ticker = 0;
    std::size_t end = 0;   // offset just past the drawing in the output
};

// Every complete drawing in `out` that begins at or after `from`, in order.
std::vector<status_drawing> status_drawings(const std::string& out, std::size_t from = 0);

// Pumps the child's output until a drawing that begins at or after `from` satisfies `match`.
std::optional<status_drawing> wait_for_drawing(child_process& child,
                                               const std::function<bool(const status_drawing&)>& match,
                                               milliseconds deadline, std::size_t from = 0);

}  // namespace kvo_test
