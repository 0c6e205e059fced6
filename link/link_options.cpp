#include "link_options.h"

#include "kvo_protocol.h"

#include <array>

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

// The options by their whole names, as the command line takes them; take_link_option knows each
// by its code.
constexpr std::array<command_option, 3> link_option_table{{
    {"baud", true, 'b'},
    {"trace", true, 't'},
    {"vcd", true, 'v'},
}};

// The value of --baud, --trace or --vcd (by its code in link_option_table).
bool take_link_option(void* record, int code, const char* value, char* problem, std::size_t size)
{
    link_options* const options = static_cast<link_options*>(record);
    if (code == 'b') {
        return take_baud_value(value, &options->baud, &options->speed, problem, size);
    }
    const char* const name = code == 't' ? "--trace" : "--vcd";
    if (value[0] == '\0') {
        snprintf(problem, size, "%s needs a file name", name);
        return false;
    }
    (code == 't' ? options->trace_path : options->vcd_path) = value;
    return true;
}

// DEVICE, COMMAND_PIPE and REPLY_PIPE, in that order.
constexpr command_grammar link_grammar{link_option_table, 3, take_link_option};
static_assert(command_grammar_valid(link_grammar));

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

bool take_baud_value(const char* text, unsigned* baud, speed_t* speed, char* problem, std::size_t size)
{
    unsigned value = 0;
    if (!parse_unsigned(text, &value) || !baud_speed(value, speed)) {
        snprintf(problem, size, "--baud %s: not a standard serial speed (such as 9600, 115200 or 921600)", text);
        return false;
    }
    *baud = value;
    return true;
}

command_request parse_link_options(int argc, const char* const argv[], link_options* options, char* problem,
                                   std::size_t problem_size)
{
    *options = link_options{};
    command_paths paths;
    const command_request request =
        parse_command_line(argc, argv, link_grammar, options, &paths, problem, problem_size);
    if (request != command_request::run) {
        return request;
    }
    const char* const device = paths.given[0];
    if (device == nullptr || *device == '\0') {
        snprintf(problem, problem_size, device == nullptr ? "missing DEVICE" : "DEVICE is empty");
        return command_request::usage_error;
    }
    options->device = device;
    if (!parse_board_address(options->device, &options->board, problem, problem_size)) {
        return command_request::usage_error;
    }
    options->command_pipe = paths.count >= 2 ? paths.given[1] : default_command_pipe;
    options->reply_pipe = paths.count >= 3 ? paths.given[2] : default_reply_pipe;
    return command_request::run;
}

void print_link_usage(std::FILE* out)
{
    fprintf(out,
            "Usage: kvo-link [--baud N] [--trace FILE] [--vcd FILE] DEVICE [COMMAND_PIPE [REPLY_PIPE]]\n"
            "Joins a board on the serial line DEVICE to a controller's two named pipes.\n"
            "  DEVICE        the board's serial device, e.g. /dev/serial/by-id/usb-...-if02, or\n"
            "                rfc2217://HOST:PORT or tcp://HOST:PORT for one that ser2net offers\n"
            "  COMMAND_PIPE  read for commands, which go to the board (default %s)\n"
            "  REPLY_PIPE    written with every byte from the board (default %s)\n"
            "  --baud N      line speed (default 115200)\n"
            "  --trace FILE  one line per byte and per unplug and replug; - for standard error\n"
            "  --vcd FILE    the same as a waveform (Value Change Dump)\n"
            "  -h, --help    this text, and nothing else done\n"
            "  --version     the version\n",
            default_command_pipe, default_reply_pipe);
}
