#include "link_options.h"

#include "kvo_protocol.h"

#include <array>
#include <cstring>

namespace {

// Every speed Linux names with a B constant from 50 baud up; a board's USB serial port ignores
// the value, a real UART needs one of these.
constexpr std::array<baud_entry, 30> baud_table{{
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
}};

constexpr bool table_rises()
{
    for (std::size_t i = 1; i < baud_table.size(); ++i) {
        if (baud_table[i].baud <= baud_table[i - 1].baud) {
            return false;
        }
    }
    return true;
}
static_assert(table_rises(), "each speed once, in rising order");

// Digits only, no sign, no blank, at most nine of them: strtoul would take " +9600" and wrap "-1".
bool parse_unsigned(const char* text, unsigned* value)
{
    unsigned result = 0;
    std::size_t digits = 0;
    for (const char* c = text; *c != '\0'; ++c, ++digits) {
        if (*c < '0' || *c > '9' || digits == 9) {
            return false;
        }
        result = result * 10 + static_cast<unsigned>(*c - '0');
    }
    *value = result;
    return digits > 0;
}

link_request take_baud(const char* text, link_options* options, char* problem, std::size_t size)
{
    unsigned baud = 0;
    if (!parse_unsigned(text, &baud) || !baud_speed(baud, &options->speed)) {
        snprintf(problem, size, "--baud %s: not a standard serial speed (such as 9600, 115200 or 921600)", text);
        return link_request::bad_baud;
    }
    options->baud = baud;
    return link_request::run;
}

}  // namespace

bool baud_speed(unsigned baud, speed_t* speed)
{
    for (const baud_entry& entry : baud_table) {
        if (entry.baud == baud) {
            *speed = entry.speed;
            return true;
        }
    }
    return false;
}

link_request parse_link_options(int argc, const char* const argv[], link_options* options, char* problem,
                                std::size_t problem_size)
{
    *options = link_options{};
    problem[0] = '\0';
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        return link_request::help;
    }
    if (argc == 2 && strcmp(argv[1], "--version") == 0) {
        return link_request::version;
    }
    const char* positional[3] = {nullptr, nullptr, nullptr};
    int count = 0;
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const char* const arg = argv[i];
        if (options_end || arg[0] != '-' || strcmp(arg, "-") == 0) {
            if (count == 3) {
                snprintf(problem, problem_size, "too many arguments: '%s'", arg);
                return link_request::usage_error;
            }
            positional[count++] = arg;
            continue;
        }
        if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0 || strcmp(arg, "--version") == 0) {
            snprintf(problem, problem_size, "%s stands alone", arg);
            return link_request::usage_error;
        }
        if (strcmp(arg, "--") == 0) {
            options_end = true;
            continue;
        }
        // "--baud N" and "--baud=N", and the same for the two files.
        const char* value = nullptr;
        const char* const names[] = {"--baud", "--trace", "--vcd"};
        int which = -1;
        for (int n = 0; n < 3; ++n) {
            const std::size_t length = strlen(names[n]);
            if (strncmp(arg, names[n], length) == 0 && (arg[length] == '\0' || arg[length] == '=')) {
                which = n;
                value = arg[length] == '=' ? arg + length + 1 : nullptr;
            }
        }
        if (which < 0) {
            snprintf(problem, problem_size, "unknown option '%s'", arg);
            return link_request::usage_error;
        }
        if (value == nullptr) {
            if (i + 1 == argc) {
                snprintf(problem, problem_size, "%s needs a value", names[which]);
                return link_request::usage_error;
            }
            value = argv[++i];
        }
        if (which == 0) {
            const link_request baud = take_baud(value, options, problem, problem_size);
            if (baud != link_request::run) {
                return baud;
            }
        } else if (value[0] == '\0') {
            snprintf(problem, problem_size, "%s needs a file name", names[which]);
            return link_request::usage_error;
        } else {
            (which == 1 ? options->trace_path : options->vcd_path) = value;
        }
    }
    if (count == 0 || positional[0][0] == '\0') {
        snprintf(problem, problem_size, count == 0 ? "missing DEVICE" : "DEVICE is empty");
        return link_request::usage_error;
    }
    options->device = positional[0];
    options->command_pipe = count >= 2 ? positional[1] : default_command_pipe;
    options->reply_pipe = count >= 3 ? positional[2] : default_reply_pipe;
    return link_request::run;
}
