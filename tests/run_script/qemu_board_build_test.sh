#!/usr/bin/env bash
# tools/qemu-board's build of the QEMU image, on a copy of the tool in a tree of the test's with
# cmake, the cross compiler and QEMU as stubs (nothing is compiled):
#   a signal during the build (INT, TERM, HUP, sent to qemu-board alone as kill sends it, and INT
#   to its process group as Ctrl-C sends it; INT with --pty too) ends the build and qemu-board at
#   once, with 128 plus the signal's number, and QEMU is never started;
#   four qemu-board started at once on a fresh tree build one after the other (the stub cmake
#   fails when two builds meet) and each boots its board;
#   a build that fails is said, with its words, and qemu-board ends with status 1.
# Usage: qemu_board_build_test.sh TOOL
set -uo pipefail

failed=0
fail() {
  printf 'FAIL: %s\n' "$*"
  failed=1
}

# The tree: tools/ copied, stubs in bin/. The stub cmake sets up (a CMakeCache.txt with the two
# lines qemu-board looks for) and builds (KVO_STUB_BUILD_SECONDS long, then the image), and notes
# every build that started while another ran; with KVO_STUB_BUILD_FAILS it fails as a compiler
# does. The stub QEMU notes that it started, and ends.
make_tree() {
  local tool=$1
  tree=$tmp/tree
  mkdir -p "$tree/tools" "$tmp/bin" "$tmp/pipes"
  cp -R "$(dirname "$tool")/." "$tree/tools/"
  cat >"$tmp/bin/cmake" <<EOF
#!/usr/bin/env bash
if [ "\$1" = -S ]; then
  mkdir -p "\$4"
  printf 'CMAKE_HOME_DIRECTORY:INTERNAL=%s\nKVO_PROTOCOL_DIR:PATH=%s\n' "\$2" "${tree}/protocol" >"\$4/CMakeCache.txt"
  exit 0
fi
build=\$2
mkdir '$tmp/building' 2>/dev/null || echo "\$\$" >>'$tmp/builds-met'
echo "\$\$" >>'$tmp/builds'
sleep "\${KVO_STUB_BUILD_SECONDS:-0.3}" &
echo "\$!" >>'$tmp/builds'
wait
rmdir '$tmp/building' 2>/dev/null
if [ -n "\${KVO_STUB_BUILD_FAILS:-}" ]; then
  echo "main.cpp:1:1: error: expected unqualified-id"
  exit 2
fi
: >"\$build/kvo_board_qemu.elf"
EOF
  printf '#!/bin/sh\nexit 0\n' >"$tmp/bin/arm-none-eabi-g++"
  printf '#!/bin/sh\necho "$$" >>%q\n' "$tmp/qemu-started" >"$tmp/bin/qemu-system-arm"
  chmod +x "$tmp/bin/cmake" "$tmp/bin/arm-none-eabi-g++" "$tmp/bin/qemu-system-arm"
}

# A fresh tree: no build yet.
fresh() { rm -rf "$tree/build" "$tmp/pipes" "$tmp/building" "$tmp"/builds* "$tmp/qemu-started" && mkdir "$tmp/pipes"; }

# Whether a process of the stub build is left, not yet ended (a zombie has): the stub cmake or
# its sleep.
build_left() {
  local pid state
  while read -r pid; do
    state=$(ps -o stat= -p "$pid") || continue
    [[ $state == Z* ]] || return 0
  done <"$tmp/builds"
  return 1
}

# stopped_in_build HOW SIGNAL [OPTION...]: qemu-board, given OPTIONs (none: the FIFOs), its build
# under way, gets SIGNAL (HOW: alone, or group for its whole process group, which setsid gives it
# here).
stopped_in_build() {
  local how=$1 signal=$2 number pid status
  shift 2
  local options=("$@")
  [ $# -gt 0 ] || options=("$tmp/pipes/board")
  number=$(kill -l "$signal")
  fresh
  # A background command starts with SIGINT ignored, which qemu-board could not trap: let in again.
  (
    trap - INT
    exec setsid "$tree/tools/qemu-board" "${options[@]}"
  ) </dev/null >/dev/null 2>"$tmp/err" &
  pid=$!
  for _ in $(seq 100); do
    [ ! -s "$tmp/builds" ] || break
    sleep 0.05
  done
  [ -s "$tmp/builds" ] || { fail "$signal ($how): no build started: $(cat "$tmp/err")"; kill -9 "$pid"; return; }
  if [ "$how" = group ]; then
    kill "-$signal" -- "-$pid"
  else
    kill "-$signal" "$pid"
  fi
  # The build takes KVO_STUB_BUILD_SECONDS: an end well before it was not the build's.
  local waited=0
  while kill -0 "$pid" 2>/dev/null && [ "$waited" -lt 100 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  status=0
  wait "$pid" || status=$?
  [ "$waited" -lt 100 ] || fail "$signal ($how): qemu-board still ran 10 s later"
  [ "$status" = $((128 + number)) ] || fail "$signal ($how): status $status, not $((128 + number)): $(cat "$tmp/err")"
  ! build_left || fail "$signal ($how): the build goes on"
  [ ! -e "$tmp/qemu-started" ] || fail "$signal ($how): QEMU was started"
}

# Four at once on a fresh tree: one build at a time, each board booted.
four_at_once() {
  local pids=() pid i status
  fresh
  for i in 1 2 3 4; do
    "$tree/tools/qemu-board" "$tmp/pipes/board$i" </dev/null >/dev/null 2>"$tmp/err$i" &
    pids+=($!)
  done
  i=0
  for pid in "${pids[@]}"; do
    i=$((i + 1))
    status=0
    wait "$pid" || status=$?
    [ "$status" = 0 ] || fail "four at once: the qemu-board of board$i ended with status $status: $(cat "$tmp/err$i")"
  done
  [ ! -s "$tmp/builds-met" ] || fail "four at once: two builds ran at the same time"
  [ "$(wc -l <"$tmp/qemu-started")" = 4 ] || fail "four at once: not four boards booted"
}

build_fails() {
  local status
  fresh
  status=0
  KVO_STUB_BUILD_FAILS=1 "$tree/tools/qemu-board" "$tmp/pipes/board" </dev/null >/dev/null 2>"$tmp/err" || status=$?
  [ "$status" = 1 ] || fail "a failing build: status $status"
  grep -q "^qemu-board: the QEMU image could not be built: the build (cmake --build $tree/build/qemu-board) ended with status 2" \
    "$tmp/err" || fail "a failing build was not said: $(cat "$tmp/err")"
  grep -q "error: expected unqualified-id" "$tmp/err" || fail "a failing build's words were not shown: $(cat "$tmp/err")"
  [ ! -e "$tmp/qemu-started" ] || fail "a failing build: QEMU was started"
}

main() {
  local tool=${1:?usage: qemu_board_build_test.sh TOOL} how signal
  tmp=$(mktemp -d) || exit 1
  trap 'rm -rf "$tmp"' EXIT
  make_tree "$tool"
  export PATH=$tmp/bin:$PATH
  # Long enough that a stop is seen to cut it short.
  export KVO_STUB_BUILD_SECONDS=30
  for how in alone group; do
    for signal in INT TERM HUP; do
      [ "$how" = alone ] || [ "$signal" = INT ] || continue
      stopped_in_build "$how" "$signal"
    done
  done
  stopped_in_build alone INT --pty --pty-link "$tmp/pipes/board.pty"
  [ ! -e "$tmp/pipes/board.pty" ] || fail "INT (alone, --pty): the link was made"
  export KVO_STUB_BUILD_SECONDS=0.3
  four_at_once
  build_fails
  [ "$failed" = 0 ] || exit 1
  echo "a signal in the build ended it and qemu-board, QEMU not started; four at once built one at a time and booted; a failed build said"
}

main "$@"
