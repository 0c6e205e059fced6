#!/usr/bin/env bash
# tools/qemu-board refuses an option it does not know, before BASE or after --image, with its usage
# and exit status 2, and makes nothing: no such option is ever taken for BASE. --pty (or --pty-link
# PATH) takes no BASE, and --pty-link needs its path.
# --help shows the usage, --pty in it, and ends with 0. Nothing here needs QEMU: the options are
# read before anything else.
# Usage: qemu_board_options_test.sh TOOL
set -uo pipefail

tool=${1:?usage: qemu_board_options_test.sh TOOL}
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
failed=0

for args in "--tty" "-x" "--image $tmp/board.elf --ptys" "--imag $tmp/board" "--pty -x"; do
  # shellcheck disable=SC2086 # each row is split into its arguments
  err=$(cd "$tmp" && timeout 30 "$tool" $args 2>&1 >/dev/null)
  status=$?
  made=$(find "$tmp" -mindepth 1)
  if [ "$status" -ne 2 ] || [[ $err != *"unknown option"* ]] || [[ $err != *"Usage: "* ]] || [ -n "$made" ]; then
    printf 'FAIL: %s: status %s, made "%s", said:\n%s\n' "$args" "$status" "$made" "$err"
    failed=1
  fi
done

for args in "--pty $tmp/board" "--image $tmp/board.elf --pty $tmp/board -d unimp" "--pty-link $tmp/link $tmp/board"; do
  # shellcheck disable=SC2086 # each row is split into its arguments
  err=$(cd "$tmp" && timeout 30 "$tool" $args 2>&1 >/dev/null)
  status=$?
  made=$(find "$tmp" -mindepth 1)
  if [ "$status" -ne 2 ] || [[ $err != *"--pty takes no BASE"* ]] || [ -n "$made" ]; then
    printf 'FAIL: %s: status %s, made "%s", said:\n%s\n' "$args" "$status" "$made" "$err"
    failed=1
  fi
done

err=$(cd "$tmp" && timeout 30 "$tool" --pty-link 2>&1 >/dev/null)
status=$?
if [ "$status" -ne 2 ] || [[ $err != *"--pty-link needs a path"* ]] || [ -n "$(find "$tmp" -mindepth 1)" ]; then
  printf 'FAIL: --pty-link without a path: status %s, said:\n%s\n' "$status" "$err"
  failed=1
fi

out=$(timeout 30 "$tool" --help)
status=$?
if [ "$status" -ne 0 ] || [[ $out != "Usage: "* ]] || [[ $out != *"--pty"* ]]; then
  printf 'FAIL: --help: status %s, said:\n%s\n' "$status" "$out"
  failed=1
fi
[ "$failed" -eq 1 ] || echo "ok: unknown options and a BASE with --pty refused with the usage, nothing made; --pty-link without its path refused; --help shown"
exit "$failed"
