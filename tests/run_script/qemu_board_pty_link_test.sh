#!/usr/bin/env bash
# tools/qemu-board --pty-link keeps a name for the emulated board's pseudo-terminal: a symbolic link
# that replaces the user's own stale one at the start, points at the pseudo-terminal whose other
# side is the board (it answers 'h' with 'h', and the console after the path on standard output
# says hello), and is removed when a TERM, INT or HUP to qemu-board has ended QEMU, qemu-board
# ending with QEMU's status 0. A SIGKILL to qemu-board still ends QEMU. A path that is another
# user's symbolic link (as root), a file or a directory is refused with the reason and exit status
# 2 and left as it was. Needs qemu-system-arm and the firmware's image (exit 77 without them).
# Usage: qemu_board_pty_link_test.sh TOOL IMAGE
# shellcheck disable=SC2317 # cleanup runs from trap, the conditions from within
set -uo pipefail

tool=${1:?usage: qemu_board_pty_link_test.sh TOOL IMAGE}
image=${2:-}
if ! command -v qemu-system-arm >/dev/null; then
  echo "qemu-system-arm is not installed (scripts/install-deps firmware installs it): skipped"
  exit 77
fi
if [ -z "$image" ] || [ ! -f "$image" ]; then
  echo "no firmware image '$image' (arm-none-eabi-g++ was missing when the build was configured; scripts/install-deps firmware, then configure again): skipped"
  exit 77
fi
tmp=$(mktemp -d) || exit 1
board_pid=""
cleanup() {
  [ -z "$board_pid" ] || kill -KILL "$board_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
# Each board in its own process group, as a job of an interactive shell: a background job of a
# script would start with SIGINT ignored, which it could not trap.
set -m
failed=0
fail() {
  printf 'FAIL: %s\n' "$*"
  failed=1
}

# Runs COMMAND until it succeeds, for at most SECONDS.
within() {
  local seconds=$1 end
  shift
  end=$((SECONDS + seconds))
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}
running() { kill -0 "$1" 2>/dev/null; }
gone() { ! running "$1"; }
# QEMU, a live child of qemu-board, not a zombie or a later process with its pid.
qemu_alive() {
  local facts
  facts=$(ps -o stat=,comm= -p "$1") || return 1
  [[ $facts != Z* ]] && [[ $facts == *qemu-system-arm* ]]
}
qemu_dead() { ! qemu_alive "$1"; }
first_line_said_or_ended() { [ "$(wc -l <"$tmp/out")" -ge 1 ] || gone "$board_pid"; }
console_says_hello() { tail -n +2 "$tmp/out" | grep -qx hello; }

# Boots the board with its link at LINK; sets board_pid, device (the first line on standard
# output) and qemu_pid. False when the path is not said in time.
boot() {
  : >"$tmp/out"
  "$tool" --image "$image" --pty-link "$1" </dev/null >"$tmp/out" 2>"$tmp/err" &
  board_pid=$!
  within 20 first_line_said_or_ended || return 1
  device=$(head -n 1 "$tmp/out")
  [ -n "$device" ] || return 1
  qemu_pid=$(ps -o pid= -o comm= --ppid "$board_pid" | awk '$2 == "qemu-system-arm" { print $1 }')
  [ -n "$qemu_pid" ]
}

# Ends the board with SIGNAL; true when qemu-board has ended within the time. Sets status.
end_board() {
  kill "-$1" "$board_pid"
  within 20 gone "$board_pid" || return 1
  wait "$board_pid"
  status=$?
  board_pid=""
}

# 'h' to the board through the link, until its 'h' comes back: bytes sent before the firmware has
# enabled its USART are lost, and QEMU looks for a reader of its pseudo-terminal once a second.
board_answers_h() {
  local link=$1 reply="" end=$((SECONDS + 20))
  timeout 10 stty -F "$link" 115200 raw -echo || return 1
  exec 3<>"$link" || return 1
  while [ "$reply" != h ] && [ "$SECONDS" -lt "$end" ]; do
    printf h >&3
    IFS= read -r -n 1 -t 1 reply <&3 || reply=""
  done
  exec 3>&-
  [ "$reply" = h ]
}

link=$tmp/links/board.pty
mkdir "$tmp/links"

# An earlier start's link, its pseudo-terminal long gone, is re-pointed; then TERM ends all.
ln -s /dev/pts/no-such-board "$link"
if ! boot "$link"; then
  fail "TERM: no pseudo-terminal said: $(cat "$tmp/out" "$tmp/err")"
else
  if [[ $device != /dev/pts/* ]] || [ ! -c "$device" ]; then
    fail "TERM: first line '$device' is not a pseudo-terminal"
  fi
  if [ ! -L "$link" ] || [ "$(readlink "$link")" != "$device" ]; then
    fail "TERM: $link is not a link to $device: $(ls -l "$link" 2>&1)"
  fi
  board_answers_h "$link" || fail "TERM: no 'h' from the board through $link: $(cat "$tmp/err")"
  within 10 console_says_hello || fail "TERM: the console after the path lacks hello: $(cat "$tmp/out")"
  if ! end_board TERM; then
    fail "TERM: qemu-board still running"
  else
    [ "$status" -eq 0 ] || fail "TERM: status $status: $(cat "$tmp/err")"
    within 10 qemu_dead "$qemu_pid" || fail "TERM: QEMU ($qemu_pid) still running"
    if [ -e "$link" ] || [ -L "$link" ]; then
      fail "TERM: $link left behind: $(ls -l "$link")"
    fi
    # That the pseudo-terminal went with QEMU is not looked at by its path: in a suite that runs in
    # parallel, another test's new terminal may get the freed number at once.
  fi
fi
left=$(find "$tmp/links" -mindepth 1)
[ -z "$left" ] || fail "TERM: left in the link's directory: $left"

# INT and HUP end it as TERM does; a link that is already there is this user's from the last row.
for signal in INT HUP; do
  ln -sfn /dev/pts/no-such-board "$link"
  if ! boot "$link"; then
    fail "$signal: no pseudo-terminal said: $(cat "$tmp/out" "$tmp/err")"
    continue
  fi
  [ "$(readlink "$link")" = "$device" ] || fail "$signal: $link not pointed at $device"
  if ! end_board "$signal"; then
    fail "$signal: qemu-board still running"
    continue
  fi
  [ "$status" -eq 0 ] || fail "$signal: status $status: $(cat "$tmp/err")"
  within 10 qemu_dead "$qemu_pid" || fail "$signal: QEMU ($qemu_pid) still running"
  [ ! -L "$link" ] || fail "$signal: $link left behind"
done

# Killed outright, qemu-board cannot remove the link, but QEMU does not outlive it.
if ! boot "$link"; then
  fail "KILL: no pseudo-terminal said: $(cat "$tmp/out" "$tmp/err")"
elif ! end_board KILL; then
  fail "KILL: qemu-board still running"
else
  within 10 qemu_dead "$qemu_pid" || fail "KILL: QEMU ($qemu_pid) outlived qemu-board"
fi

# Each row: what is planted at the link's path; said: what the refusal must say about it.
rows=(file directory)
[ "$(id -u)" -ne 0 ] || rows+=(foreign)
for row in "${rows[@]}"; do
  rm -rf "$tmp/links" && mkdir "$tmp/links"
  case "$row" in
    file) echo 'keep me' >"$link"; said="$link exists and is not a symbolic link" ;;
    directory) mkdir "$link"; said="$link exists and is not a symbolic link" ;;
    foreign) ln -s /dev/null "$link"; chown -h 65534 "$link"; said="$link is a symbolic link of another user (uid 65534)" ;;
  esac
  before=$(find "$tmp/links" -printf '%p %y %m %u %l\n' -exec cat {} \; 2>/dev/null)
  err=$(timeout 30 "$tool" --image "$image" --pty-link "$link" </dev/null 2>&1 >/dev/null)
  status=$?
  if [ "$status" -ne 2 ] || [[ $err != *"$said"* ]]; then
    fail "$row: status $status, said: $err"
  fi
  [ "$(find "$tmp/links" -printf '%p %y %m %u %l\n' -exec cat {} \; 2>/dev/null)" = "$before" ] ||
    fail "$row: made or changed something: $(find "$tmp/links" -printf '%p %y %u %l\n')"
done
[ "$(id -u)" -eq 0 ] || echo "not root: a link of another user's was not tried"

[ "$failed" -eq 1 ] || echo "ok: the link re-pointed, the board answers through it, removed after TERM, INT and HUP; QEMU ends with qemu-board, even killed; ${rows[*]} refused and left alone"
exit "$failed"
