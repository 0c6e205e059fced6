#!/usr/bin/env bash
# tools/qemu-board takes only private FIFOs of this user's: a FIFO that others may open (mode 644),
# a symbolic link to a FIFO, a regular file and, as root, a FIFO of another user's are refused with
# the reason and exit status 2, before it builds or makes anything; FIFOs it makes itself have mode
# 600 whatever the umask. Each run names an image that is an empty file, so nothing is built and
# QEMU, if it gets so far, ends at once. Needs qemu-system-arm (exit 77 without it: it is checked
# first). Usage: qemu_board_pipes_test.sh TOOL
set -uo pipefail

tool=${1:?usage: qemu_board_pipes_test.sh TOOL}
if ! command -v qemu-system-arm >/dev/null; then
  echo "qemu-system-arm is not installed (scripts/install-deps firmware installs it): skipped"
  exit 77
fi
# QEMU aborts on the empty image: no core file of it.
ulimit -c 0
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
base=$tmp/pipes/board
failed=0
fail() {
  printf 'FAIL: %s\n' "$*"
  failed=1
}

# Each row: what is planted at BASE.in; said: what the refusal must say about it.
rows=(open symlink file)
[ "$(id -u)" -ne 0 ] || rows+=(foreign)
for row in "${rows[@]}"; do
  rm -rf "$tmp/pipes" "$tmp/target" && mkdir "$tmp/pipes"
  case "$row" in
    open) mkfifo -m 644 "$base.in"; said=("$base.in is open to other users (mode 644)" "chmod 600 $base.in") ;;
    symlink) mkfifo -m 600 "$tmp/target"; ln -s "$tmp/target" "$base.in"; said=("$base.in is a symbolic link") ;;
    file) echo 'keep me' >"$base.in"; said=("$base.in exists and is not a FIFO") ;;
    foreign) mkfifo -m 666 "$base.in"; chown 65534 "$base.in"; said=("$base.in is a FIFO of another user (uid 65534)") ;;
  esac
  before=$(find "$tmp/pipes" -printf '%p %y %m %u\n')
  : >"$tmp/empty.elf"
  err=$(timeout 30 "$tool" --image "$tmp/empty.elf" "$base" </dev/null 2>&1 >/dev/null)
  status=$?
  told=1
  for words in "${said[@]}"; do
    [[ $err == *"$words"* ]] || told=0
  done
  { [ "$status" -eq 2 ] && [ "$told" -eq 1 ]; } || fail "$row: status $status, said: $err"
  [ "$(find "$tmp/pipes" -printf '%p %y %m %u\n')" = "$before" ] || fail "$row: made or changed something"
done
[ "$(id -u)" -eq 0 ] || echo "not root: a FIFO of another user's was not tried"

# Fresh FIFOs: QEMU cannot boot the empty image, but the FIFOs are made before it starts.
rm -rf "$tmp/pipes" && mkdir "$tmp/pipes"
(umask 000 && timeout 30 "$tool" --image "$tmp/empty.elf" "$base" </dev/null >/dev/null 2>&1) 2>/dev/null
modes=$(stat -c %a "$base.in" "$base.out" 2>/dev/null | tr '\n' ' ')
[ "$modes" = '600 600 ' ] || fail "fresh FIFOs: modes '$modes', not 600 600"

[ "$failed" -eq 1 ] || echo "ok: ${rows[*]} refused with the reason, nothing touched; fresh FIFOs have mode 600"
exit "$failed"
