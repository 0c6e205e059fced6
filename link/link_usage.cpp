/*
 * Writes the help text to the stream the caller passes in, filling in the two default pipe paths
 * from default_command_pipe and default_reply_pipe.
 */
#include "kvo_protocol.h"
#include "link_options.h"

void print_link_usage(std::FILE* out)
{
    // The two %s are filled by position, command pipe first, then reply pipe. The speed 115200 is
    // spelled out in the text, so it does not follow a change made elsewhere.
    fprintf(out,
            "Usage: kvo-link [--baud N] [--trace FILE] [--vcd FILE] DEVICE [COMMAND_PIPE [REPLY_PIPE]]\n"
            "Joins a board on the serial line DEVICE to a controller's two named pipes.\n"
            "  DEVICE        the board's serial device, e.g. /dev/serial/by-id/usb-...-if02\n"
            "  COMMAND_PIPE  read for commands, which go to the board (default %s)\n"
            "  REPLY_PIPE    written with every byte from the board (default %s)\n"
            "  --baud N      line speed (default 115200)\n"
            "  --trace FILE  one line per byte and per unplug and replug; - for standard error\n"
            "  --vcd FILE    the same as a waveform (Value Change Dump)\n"
            "  -h, --help    this text, and nothing else done\n"
            "  --version     the version\n",
            default_command_pipe, default_reply_pipe);
}
