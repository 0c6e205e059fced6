#!/usr/bin/env bash
# tools/qemu-board looks at its FIFOs again just before QEMU starts: one that is swapped while it
# builds (a FIFO of another user's, mode 666, in a directory others may write; a symbolic link in
# place of one) or made open to others meanwhile is refused with the reason and exit status 2, and
# QEMU is not started. The FIFOs are made, mode 600 whatever the umask, before that time. Its test
# hook (KVO_QEMU_BOARD_TEST_PAUSE) holds it there, after the image is ready, until the swap is
# made. A path planted over and over while it is judged is refused with the cause of what one look
# saw. QEMU is a stub that notes its arguments, and the image an empty file: nothing is built.
# Usage: qemu_board_swap_test.sh TOOL
set -uo pipefail

tool=${1:?usage: qemu_board_swap_test.sh TOOL}
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
# Another user makes his FIFO in the pipes' directory, which he may write and enter.
chmod 711 "$tmp"
mkdir -m 700 "$tmp/bin"
cat >"$tmp/bin/qemu-system-arm" <<EOF
#!/bin/sh
printf '%s\n' "\$@" >'$tmp/qemu-started'
EOF
chmod +x "$tmp/bin/qemu-system-arm"
: >"$tmp/empty.elf"
base=$tmp/pipes/board
pause=$tmp/pause
failed=0
fail() {
  printf 'FAIL: %s\n' "$*"
  failed=1
}

# swap ROW: what ROW does to the pipes while qemu-board waits; they are its own and private then.
# shellcheck disable=SC2317 # called in the hook's writer, through bash -c
swap() {
  [ "$(stat -c '%F %u %a' "$base.in" "$base.out" | tr '\n' ' ')" = "fifo $(id -u) 600 fifo $(id -u) 600 " ] || {
    echo "the FIFOs were not made private before the wait: $(stat -c '%n %F %u %a' "$base.in" "$base.out")"
    return 1
  }
  case "$1" in
    foreign) rm "$base.in" && setpriv --reuid=65534 --regid=65534 --clear-groups mkfifo -m 666 "$base.in" ;;
    open) chmod 666 "$base.out" ;;
    symlink) mkfifo -m 600 "$tmp/target" && rm "$base.in" && ln -s "$tmp/target" "$base.in" ;;
    none) ;;
  esac
}
export -f swap
export base tmp

# Each row: what is swapped; then what the refusal must say (nothing: QEMU starts).
rows=("open|$base.out is open to other users (mode 666)" "symlink|$base.in is a symbolic link" "none|")
if [ "$(id -u)" -ne 0 ] || ! command -v setpriv >/dev/null; then
  echo "not root, or no setpriv: a FIFO of another user's was not tried"
else
  rows+=("foreign|$base.in is a FIFO of another user (uid 65534)")
fi
for row in "${rows[@]}"; do
  kind=${row%%|*} said=${row#*|}
  rm -rf "$tmp/pipes" "$tmp/target" "$tmp/qemu-started" "$pause"
  mkdir -m 777 "$tmp/pipes" && mkfifo -m 600 "$pause" || exit 1
  (umask 000 && PATH=$tmp/bin:$PATH KVO_QEMU_BOARD_TEST_PAUSE=$pause timeout 60 "$tool" \
    --image "$tmp/empty.elf" "$base" </dev/null >/dev/null 2>"$tmp/err") &
  board=$!
  # The open for writing returns once qemu-board waits at its hook; the line lets it go on.
  # shellcheck disable=SC2016 # a script for bash -c, its arguments its own
  timeout 30 bash -c 'exec 3>"$1" && swap "$2" && echo go >&3' at-the-hook "$pause" "$kind" ||
    fail "$kind: qemu-board did not wait at its hook, or the swap failed"
  wait "$board"
  status=$?
  err=$(cat "$tmp/err")
  if [ -z "$said" ]; then
    { [ "$status" -eq 0 ] && grep -qx "pipe:$base" "$tmp/qemu-started" 2>/dev/null; } ||
      fail "$kind: status $status, QEMU not started on the pipes, said: $err"
  else
    { [ "$status" -eq 2 ] && [[ $err == *"qemu-board: $said"* ]]; } || fail "$kind: status $status, said: $err"
    [ ! -e "$tmp/qemu-started" ] || fail "$kind: QEMU was started"
  fi
done

# planted RUNS: qemu-board run RUNS times while another process plants at BASE.in, in turn and
# without pause, a symbolic link to a private FIFO and a file, each removed at once. Every run
# takes a FIFO it made and kept, or refuses with the cause of one thing it saw: never an open FIFO
# for the link's or the file's mode, never stat's own words.
planted() {
  local runs=$1 planter i err status said=0
  rm -rf "$tmp/pipes" "$tmp/target" && mkdir -m 700 "$tmp/pipes" && mkfifo -m 600 "$tmp/target" || exit 1
  (
    while :; do
      ln -s "$tmp/target" "$base.in.link" && mv -T "$base.in.link" "$base.in" && rm -f "$base.in"
      echo planted >"$base.in.file" && mv -T "$base.in.file" "$base.in" && rm -f "$base.in"
    done
  ) 2>/dev/null &
  planter=$!
  local causes=("exists and is not a FIFO; remove it or give another BASE"
    "is a symbolic link, not a FIFO; remove it or give another BASE"
    "went away while it was looked at; give it again, or another BASE")
  for ((i = 0; i < runs; i++)); do
    rm -f "$base.out"
    err=$(PATH=$tmp/bin:$PATH timeout 30 "$tool" --image "$tmp/empty.elf" "$base" </dev/null 2>&1 >/dev/null)
    status=$?
    [ -n "$err" ] || { [ "$status" -eq 0 ] && continue; }
    said=$((said + 1))
    local known=0 cause
    for cause in "${causes[@]}"; do
      [ "$err" != "qemu-board: $base.in $cause" ] || known=1
    done
    [[ $err != "qemu-board: cannot create the FIFO $base.in: "* || $err == *$'\n'* ]] || known=1
    { [ "$status" -eq 2 ] && [ "$known" -eq 1 ]; } || fail "planted, run $i: status $status, said: $err"
  done
  kill "$planter" && wait "$planter" 2>/dev/null
  echo "planted: $said of $runs runs refused, each with a cause it saw"
}
planted 200

[ "$failed" -eq 1 ] || echo "ok: FIFOs made private before the wait; ${rows[*]%%|*} swapped in it: refused, QEMU not started (none: started)"
exit "$failed"
