#!/usr/bin/env bash
# tools/qemu-board refuses an option it does not know, before BASE or after --image, in one line
# that names it and a line that points to --help, with exit status 2, and makes nothing: no such
# option is ever taken for BASE. --pty (or --pty-link PATH) takes no BASE, and --pty-link needs its
# path and --image its file, said in the same two lines. --help shows the usage, --pty in it, and
# ends with 0. Nothing here needs QEMU: the options are read before anything else.
# Usage: qemu_board_options_test.sh TOOL
set -uo pipefail
try="Try 'tools/qemu-board --help'."

tool=${1:?usage: qemu_board_options_test.sh TOOL}
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
failed=0

# Each row: the option refused, then the arguments.
for row in "--tty|--tty" "-x|-x" "--ptys|--image $tmp/board.elf --ptys" "--imag|--imag $tmp/board" "-x|--pty -x"; do
  option=${row%%|*} args=${row#*|}
  # shellcheck disable=SC2086 # each row is split into its arguments
  err=$(cd "$tmp" && timeout 30 "$tool" $args 2>&1 >/dev/null)
  status=$?
  made=$(find "$tmp" -mindepth 1)
  if [ "$status" -ne 2 ] || [ "$err" != "qemu-board: unknown option '$option'"$'\n'"$try" ] || [ -n "$made" ]; then
    printf 'FAIL: %s: status %s, made "%s", said:\n%s\n' "$args" "$status" "$made" "$err"
    failed=1
  fi
done

for args in "--pty $tmp/board" "--image $tmp/board.elf --pty $tmp/board -d unimp" "--pty-link $tmp/link $tmp/board"; do
  # shellcheck disable=SC2086 # each row is split into its arguments
  err=$(cd "$tmp" && timeout 30 "$tool" $args 2>&1 >/dev/null)
  status=$?
  made=$(find "$tmp" -mindepth 1)
  if [ "$status" -ne 2 ] || [ "$err" != "qemu-board: --pty takes no BASE (options for QEMU follow --)"$'\n'"$try" ] ||
    [ -n "$made" ]; then
    printf 'FAIL: %s: status %s, made "%s", said:\n%s\n' "$args" "$status" "$made" "$err"
    failed=1
  fi
done

# An option without its value, last on the line: each row the option, then what it needs.
for row in "--pty-link|a path" "--image|a file"; do
  option=${row%%|*} needs=${row#*|}
  err=$(cd "$tmp" && timeout 30 "$tool" "$option" 2>&1 >/dev/null)
  status=$?
  if [ "$status" -ne 2 ] || [ "$err" != "qemu-board: $option needs $needs"$'\n'"$try" ] ||
    [ -n "$(find "$tmp" -mindepth 1)" ]; then
    printf 'FAIL: %s without its value: status %s, said:\n%s\n' "$option" "$status" "$err"
    failed=1
  fi
done

out=$(timeout 30 "$tool" --help)
status=$?
if [ "$status" -ne 0 ] || [[ $out != "Usage: "* ]] || [[ $out != *"--pty"* ]]; then
  printf 'FAIL: --help: status %s, said:\n%s\n' "$status" "$out"
  failed=1
fi
[ "$failed" -eq 1 ] || echo "ok: unknown options and a BASE with --pty refused in one line and the pointer to --help, nothing made; --pty-link and --image without their values refused; --help shown"
exit "$failed"
