#!/usr/bin/env bash
# scripts/run --device ADDRESS with the emulated board behind ser2net, typed inside tmux as a user
# would, the address taken as an address and not as a file:
#   rfc2217  --device rfc2217://127.0.0.1:PORT (ser2net's telnet accepter)
#   tcp      --device tcp://127.0.0.1:PORT (its raw accepter)
# Each with --baud and --trace, which reach the link: 'h' goes to the board through the link and
# ser2net and its 'h' comes back, the board's pane is titled with the address, the trace (a path
# relative to where the command was typed) records the bytes, and after 'q' everything the command
# started has gone. Needs tmux, ser2net, qemu-system-arm and the firmware's image (exit 77).
# Usage: run_command_network_test.sh rfc2217|tcp SER2NET_FRONT IMAGE   (KVO_RUN_SCRIPT, KVO_BUILD_DIR)
set -uo pipefail
# shellcheck source-path=SCRIPTDIR source=tmux_helpers.sh
source "$(dirname "$0")/tmux_helpers.sh"

# skip_unless COMMAND WHAT: exit 77 unless COMMAND is installed.
skip_unless() {
  command -v "$1" >/dev/null && return 0
  echo "$2 is not installed (scripts/install-deps firmware installs it): skipped"
  exit 77
}

leftovers() { processes_with_argument "$command_pipe" "$reply_pipe"; }
nothing_left() { [ -z "$(leftovers)" ]; }

cleanup() {
  tmux -S "$outer" kill-server 2>/dev/null
  local pids
  mapfile -t pids < <(leftovers)
  [ ${#pids[@]} -eq 0 ] || kill -9 "${pids[@]}" 2>/dev/null
  [ -z "$front_pid" ] || { kill -TERM "$front_pid"; wait "$front_pid"; } 2>/dev/null
  [ -z "$board_pid" ] || { kill -TERM "$board_pid"; wait "$board_pid"; } 2>/dev/null
  rm -rf "$tmp"
}

dump() {
  dump_panes "$outer"
  local file
  for file in board.err front.err status; do
    [ ! -s "$tmp/$file" ] || { echo "--- $file:"; cat "$tmp/$file"; }
  done
  echo "--- processes left: $(leftovers | tr '\n' ' ')"
}

# start_board: the emulated board on a pseudo-terminal, named by a link, and ser2net in front of
# it; sets address to the accepter of the scheme.
start_board() {
  "$qemu_board" --image "$image" --pty-link "$tmp/board.pty" </dev/null >"$tmp/board.out" 2>"$tmp/board.err" &
  board_pid=$!
  wait_until 30 "the board's pseudo-terminal" test -L "$tmp/board.pty"
  "$front" "$tmp/board.pty" </dev/null >"$tmp/ports" 2>"$tmp/front.err" &
  front_pid=$!
  ports_said() { [ -s "$tmp/ports" ] || ! kill -0 "$front_pid" 2>/dev/null; }
  wait_until 30 "ser2net's ports" ports_said
  if ! read -r rfc2217_address tcp_address <"$tmp/ports"; then
    wait "$front_pid"
    [ $? != 77 ] || { echo "ser2net is not installed (scripts/install-deps firmware installs it): skipped"; exit 77; }
    fail "ser2net did not start"
  fi
  address=$rfc2217_address
  [ "$scheme" = rfc2217 ] || address=$tcp_address
}

main() {
  scheme=${1:?usage: run_command_network_test.sh rfc2217|tcp SER2NET_FRONT IMAGE}
  front=${2:?} image=${3:?}
  test_name="network $scheme"
  local script=${KVO_RUN_SCRIPT:?}
  : "${KVO_BUILD_DIR:?}"
  qemu_board=$(cd "$(dirname "$script")/.." && pwd)/tools/qemu-board
  skip_unless tmux tmux
  skip_unless ser2net ser2net
  skip_unless qemu-system-arm qemu-system-arm
  if [ ! -f "$image" ]; then
    echo "no firmware image '$image' (arm-none-eabi-g++ was missing when the build was configured; scripts/install-deps firmware, then configure again): skipped"
    exit 77
  fi
  front_pid='' board_pid=''
  tmp=$(mktemp -d "${TMPDIR:-/tmp}/kvo-net-XXXXXX") || exit 1
  outer=$tmp/outer.sock
  command_pipe=$tmp/pipes/cmd reply_pipe=$tmp/pipes/reply
  mkdir -m 700 "$tmp/pipes" "$tmp/home"
  trap cleanup EXIT
  start_board

  {
    echo '#!/usr/bin/env bash'
    printf 'cd %q || exit 1\n' "$tmp"
    printf 'export HOME=%q\n' "$tmp/home"
    printf '%q ' "$script" --device "$address" --baud 115200 --trace trace.txt "$command_pipe" "$reply_pipe"
    # shellcheck disable=SC2016 # a line of the launch script, expanded there
    printf '\necho "$?" >%q\nexec sleep 600\n' "$tmp/status"
  } >"$tmp/launch"
  chmod +x "$tmp/launch"
  tmux -S "$outer" -f /dev/null new-session -d -x 120 -y 40 "$tmp/launch" || fail "cannot start tmux"
  wait_until 60 "the link's pane" pane_count "$outer" 2
  local controller_pane link_pane
  controller_pane=$(tmux -S "$outer" display-message -p -t '{top}' '#{pane_id}')
  link_pane=$(tmux -S "$outer" display-message -p -t '{bottom}' '#{pane_id}')
  local title
  title=$(tmux -S "$outer" display-message -p -t "$link_pane" '#{pane_title}')
  [ "$title" = "kvo-link (the board on $address)" ] || fail "the link's pane is titled '$title'"
  [ -n "$(processes_with_argument --baud)" ] || fail "no process was given --baud"
  # Bytes sent before the firmware has enabled its serial port are lost: 'h' until it answers.
  answered() {
    tmux -S "$outer" send-keys -t "$controller_pane" h
    sleep 0.5
    [[ $(pane_text "$outer" "$controller_pane" | grep "send: " | tail -n 1) == *"send: 'h' received: 'h'"* ]]
  }
  wait_until 60 "the board's 'h' through the link and ser2net" answered
  [ -s "$tmp/trace.txt" ] || fail "no trace in the directory the command was typed in"
  tmux -S "$outer" send-keys -t "$controller_pane" q
  wait_until 30 "end of the script" test -s "$tmp/status"
  [ "$(cat "$tmp/status")" = 0 ] || fail "the script ended with status $(cat "$tmp/status")"
  wait_until 30 "end of every process the script started" nothing_left
  wait_until 30 "end of the link's pane" pane_count "$outer" 1
  kill -0 "$board_pid" 2>/dev/null || fail "the board ended with the run"
  echo "network $scheme: --device $address drove the emulated board behind ser2net, --baud and --trace reached the link, all ended after q"
}

main "$@"
