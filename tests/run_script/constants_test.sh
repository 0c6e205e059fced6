#!/usr/bin/env bash
# The default pipes in the shell's copy (constants.sh, which the run command and qemu-board source)
# are those of protocol/kvo_protocol.h, which the programs are built with; and they are BASE.in and
# BASE.out, the pair that QEMU's pipe device makes of one BASE, which qemu-board takes from them.
# Usage: constants_test.sh HEADER CONSTANTS
set -uo pipefail

header=${1:?usage: constants_test.sh HEADER CONSTANTS}
constants=${2:?usage: constants_test.sh HEADER CONSTANTS}
failed=0

# The string that the header gives NAME, as in: constexpr const char* NAME = "...";
header_string() {
  sed -n "s/^constexpr const char\* $1 = \"\([^\"]*\)\";.*/\1/p" "$header"
}

# shellcheck source-path=SCRIPTDIR source=../../tools/libexec/kvo-led/constants.sh
source "$constants" || exit 1
for name in default_command_pipe default_reply_pipe; do
  in_header=$(header_string "$name")
  if [ -z "$in_header" ]; then
    echo "FAIL: $header gives $name no string that this test can read"
    failed=1
  elif [ "$in_header" != "${!name}" ]; then
    echo "FAIL: $name is $in_header in $header, ${!name} in $constants"
    failed=1
  fi
done
base=${default_command_pipe%.in}
if [ "$default_command_pipe" != "$base.in" ] || [ "$default_reply_pipe" != "$base.out" ]; then
  echo "FAIL: the default pipes $default_command_pipe and $default_reply_pipe are not BASE.in and BASE.out"
  failed=1
fi
[ "$failed" = 1 ] || echo "ok: $constants gives the pipes of $header: $default_command_pipe, $default_reply_pipe"
exit "$failed"
