# shellcheck shell=bash
# shellcheck disable=SC2034 # me is read by the scripts that source this file
# How the run command (kvo-led-run), and each script it runs from here, ends on a refusal: its name
# and the reason on one line of standard error, and the exit status, 1 by default and 2 for a
# command line not understood, the run command's in protocol/kvo_exit_status.h, where every
# program's is written.

me=kvo-led-run

# die MESSAGE [STATUS]
die() {
  printf '%s: %s\n' "$me" "$1" >&2
  exit "${2:-1}"
}
