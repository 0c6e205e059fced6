#!/usr/bin/env bash
# The installed run command (tools/kvo-led-run, with the programs of this build) ended from
# outside at the worst moments, with a private tmux server as the terminal:
#   term_at_start  SIGTERM 0 to 70 ms after the start, while it makes the FIFOs, splits the pane,
#                  makes its session or starts the programs, in each of the three layouts (inside
#                  tmux, a session of its own, --no-tmux): each time nothing it started is left,
#                  no session of its own either, and the terminal is as it was
#   killed         --no-tmux, ended by SIGKILL once the controller draws: the controller and the
#                  simulator end with it, and the controller puts the terminal back
#   closed         typed at an interactive shell, whose pane is then closed (tmux kill-pane) once
#                  the controller draws: inside tmux that is the controller's pane, outside it the
#                  terminal of the session the command made; in each layout the board, its pane and
#                  the session go too, as the hang-ups of the shell and of the terminal come
#   held           a session of an earlier run, left detached with its simulator on the pipes: the
#                  run command's board finds them held, and the run command names that session
# Needs KVO_BUILD_DIR (the built programs). Exit 77: skipped.
set -uo pipefail
# shellcheck source-path=SCRIPTDIR source=tmux_helpers.sh
source "$(dirname "$0")/tmux_helpers.sh"

# A short path: tmux sockets live in it.
make_tmp() {
  tmp=$(mktemp -d /tmp/kvo-ends-XXXXXX) || exit 1
  outer=$tmp/outer.sock
  inner=$tmp/inner/tmux-$(id -u)/default
  mkdir -m 700 "$tmp/inner" "$tmp/home" "$tmp/pipes" "$tmp/logs"
  command_pipe=$tmp/pipes/cmd
  reply_pipe=$tmp/pipes/reply
}

# Every process that has one of the pipe paths among its arguments: the run command, its pane
# programs, the two programs, and a tmux server that a session of its own started.
leftovers() { processes_with_argument "$command_pipe" "$reply_pipe"; }
nothing_left() { [ -z "$(leftovers)" ]; }
no_sessions() { ! tmux -S "$inner" has-session 2>/dev/null; }

cleanup() {
  tmux -S "$outer" kill-server 2>/dev/null
  tmux -S "$inner" kill-server 2>/dev/null
  local pids
  mapfile -t pids < <(leftovers)
  [ ${#pids[@]} -eq 0 ] || kill -9 "${pids[@]}" 2>/dev/null
  rm -rf "$tmp"
}

dump() {
  dump_panes "$outer" "$inner"
  [ ! -s "$tmp/run.err" ] || { echo "--- the run command's standard error:"; cat "$tmp/run.err"; }
  local left
  left=$(leftovers | paste -sd, -)
  echo "--- processes left: $left"
  [ -z "$left" ] || ps -o pid,ppid,pgid,stat,args -p "$left"
}

# write_launch LAYOUT: the script a window of the outer server runs: the run command in the
# background, its pid in run.pid, then, given a delay, SIGTERM to it after that delay; its exit
# status in status. The terminal stays open afterwards, as a user's does.
write_launch() {
  local layout=$1 options=()
  [ "$layout" != no_tmux ] || options=(--no-tmux)
  {
    echo '#!/usr/bin/env bash'
    printf 'cd %q || exit 1\n' "$tmp"
    printf 'export HOME=%q TMUX_TMPDIR=%q TMPDIR=%q\n' "$tmp/home" "$tmp/inner" "$tmp/logs"
    printf 'export KVO_CONTROLLER=%q KVO_SIMULATOR=%q KVO_PIPE_VERDICT=%q\n' "$KVO_BUILD_DIR/controller/controller" \
      "$KVO_BUILD_DIR/simulator/simulator" "$KVO_BUILD_DIR/pipe/pipe-verdict"
    [ "$layout" != own_session ] || echo 'unset TMUX'
    printf '%q ' "$run_command" "${options[@]}" "$command_pipe" "$reply_pipe"
    printf '<&0 2>%q &\n' "$tmp/run.err"
    # shellcheck disable=SC2016 # lines of the launch script, expanded there
    printf 'pid=$!; echo "$pid" >%q\n' "$tmp/run.pid"
    # shellcheck disable=SC2016
    echo '[ -z "${1:-}" ] || { sleep "$1"; kill -TERM "$pid"; }'
    # shellcheck disable=SC2016
    printf 'wait "$pid"; echo "$?" >%q\n' "$tmp/status"
    echo 'exec sleep 600'
  } >"$tmp/launch"
  chmod +x "$tmp/launch"
}

# start_window [DELAY]: a new window of the outer server running the launch script; its pane's id
# in pane, its terminal in pane_tty, and that terminal's settings in terminal_before.
start_window() {
  pane=$(tmux -S "$outer" new-window -d -P -F '#{pane_id}' "$tmp/launch" "$@") || fail "cannot open a window"
  pane_tty=$(tmux -S "$outer" display-message -p -t "$pane" '#{pane_tty}')
  terminal_before=$(stty -F "$pane_tty" -g) || fail "cannot read the terminal's settings"
}

term_at_start() {
  local layout delay status runs=0
  for layout in split_window own_session no_tmux; do
    write_launch "$layout"
    for delay in 0 0.01 0.02 0.03 0.04 0.05 0.06 0.07; do
      test_name="term_at_start $layout, SIGTERM at ${delay}s"
      rm -rf "$tmp/pipes" "$tmp/status" "$tmp/run.err" && mkdir -m 700 "$tmp/pipes"
      start_window "$delay"
      wait_until 30 "end of the run command" test -s "$tmp/status"
      status=$(cat "$tmp/status")
      [ "$status" = 143 ] || fail "the run command ended with status $status, not 143"
      wait_until 30 "end of everything it started" nothing_left
      wait_until 30 "end of its own session" no_sessions
      # The split pane, if any, has gone with the board: the window is the launch's alone.
      wait_until 30 "end of the board's pane" pane_count "$outer" 1 "$pane"
      [ "$(stty -F "$pane_tty" -g)" = "$terminal_before" ] || fail "the terminal's settings were not put back"
      tmux -S "$outer" kill-pane -t "$pane"
      runs=$((runs + 1))
    done
  done
  echo "term_at_start: SIGTERM at 0 to 70 ms, $runs runs in three layouts: nothing left running"
}

killed() {
  test_name=killed
  write_launch no_tmux
  start_window
  controller_shows() { [[ $(pane_text "$outer" "$pane") =~ LED\ .*\ received:\  ]]; }
  wait_until 60 "status line of the controller" controller_shows
  [ -n "$(leftovers)" ] || fail "nothing running before the kill"
  kill -KILL "$(cat "$tmp/run.pid")"
  wait_until 30 "end of the controller and the simulator" nothing_left
  [ "$(stty -F "$pane_tty" -g)" = "$terminal_before" ] || fail "the terminal's settings were not put back"
  echo "killed: --no-tmux ended by SIGKILL, the controller and the simulator ended with it, the terminal put back"
}

# type_in_shell LAYOUT: a new window of the outer server with an interactive shell, as a user's
# terminal, where the run command is typed; its pane's id in pane.
type_in_shell() {
  local layout=$1 options=()
  [ "$layout" != no_tmux ] || options=(--no-tmux)
  {
    printf 'cd %q || exit 1\n' "$tmp"
    printf 'export HOME=%q TMUX_TMPDIR=%q TMPDIR=%q\n' "$tmp/home" "$tmp/inner" "$tmp/logs"
    printf 'export KVO_CONTROLLER=%q KVO_SIMULATOR=%q KVO_PIPE_VERDICT=%q\n' "$KVO_BUILD_DIR/controller/controller" \
      "$KVO_BUILD_DIR/simulator/simulator" "$KVO_BUILD_DIR/pipe/pipe-verdict"
    [ "$layout" != own_session ] || echo 'unset TMUX'
  } >"$tmp/rc"
  pane=$(tmux -S "$outer" new-window -d -P -F '#{pane_id}' bash --noprofile --rcfile "$tmp/rc" -i) ||
    fail "cannot open a window"
  tmux -S "$outer" send-keys -t "$pane" -l "$(printf '%q ' "$run_command" "${options[@]}" "$command_pipe" "$reply_pipe")"
  tmux -S "$outer" send-keys -t "$pane" Enter
}

closed() {
  local layout server controller_pane
  for layout in split_window own_session no_tmux; do
    test_name="closed $layout"
    rm -rf "$tmp/pipes" && mkdir -m 700 "$tmp/pipes"
    type_in_shell "$layout"
    server=$outer controller_pane=$pane
    [ "$layout" != own_session ] || server=$inner
    controller_draws() { [[ $(pane_text "$server" "$controller_pane") =~ LED\ .*\ received:\  ]]; }
    if [ "$layout" = own_session ]; then
      session_pane() { controller_pane=$(tmux -S "$inner" list-panes -a -F '#{pane_id} #{pane_title}' 2>/dev/null |
        awk '$2 == "controller" { print $1 }'); [ -n "$controller_pane" ]; }
      wait_until 60 "the session's controller pane" session_pane
    fi
    wait_until 60 "status line of the controller" controller_draws
    [ "$layout" != split_window ] || pane_count "$outer" 2 "$pane" || fail "no board's pane beside the controller's"
    window=$(tmux -S "$outer" display-message -p -t "$pane" '#{window_id}')
    tmux -S "$outer" kill-pane -t "$pane"
    wait_until 30 "end of everything it started" nothing_left
    wait_until 30 "end of its own session" no_sessions
    window_gone() { ! tmux -S "$outer" list-panes -t "$window" >/dev/null 2>&1; }
    wait_until 30 "end of the board's pane and the window" window_gone
  done
  echo "closed: the pane of a shell that ran the command closed in three layouts: board, panes and session gone"
}

held() {
  local status err
  test_name=held
  mkfifo -m 600 "$command_pipe" "$reply_pipe"
  mkdir -m 700 "${inner%/*}"
  { tmux -S "$inner" -f /dev/null new-session -d -s kvo-led \
    "$KVO_BUILD_DIR/simulator/simulator" "$command_pipe" "$reply_pipe" &&
    tmux -S "$inner" new-window -d -t kvo-led "$KVO_BUILD_DIR/controller/controller" "$reply_pipe" "$command_pipe"; } ||
    fail "cannot start the earlier session"
  earlier_runs() { tmux -S "$inner" capture-pane -p -t kvo-led:1 | grep -q 'LED .* received: '; }
  wait_until 30 "the earlier session's controller" earlier_runs
  err=$(cd "$tmp" && env -u TMUX HOME="$tmp/home" TMUX_TMPDIR="$tmp/inner" TMPDIR="$tmp/logs" \
    KVO_CONTROLLER="$KVO_BUILD_DIR/controller/controller" KVO_SIMULATOR="$KVO_BUILD_DIR/simulator/simulator" \
    KVO_PIPE_VERDICT="$KVO_BUILD_DIR/pipe/pipe-verdict" timeout 60 "$run_command" --no-tmux "$command_pipe" "$reply_pipe" \
    </dev/null 2>&1 >/dev/null)
  status=$?
  { [ "$status" = 100 ] && [[ $err == *"the tmux session kvo-led, of an earlier run, still runs its programs, which may hold the pipes: tmux attach -t kvo-led"* ]]; } ||
    fail "status $status, said: $err"
  echo "held: the pipes held by a session left detached, the run command named it"
}

main() {
  test_name=${1:?usage: run_command_ends_test.sh term_at_start|killed|closed|held}
  : "${KVO_BUILD_DIR:?}"
  run_command=$(cd "$(dirname "$0")/../.." && pwd)/tools/kvo-led-run
  if ! command -v tmux >/dev/null; then
    echo "tmux is not installed (scripts/install-deps installs it): skipped"
    exit 77
  fi
  if ! command -v setpriv >/dev/null; then
    echo "setpriv (util-linux) is not installed (scripts/install-deps installs it): skipped"
    exit 77
  fi
  make_tmp
  trap cleanup EXIT
  tmux -S "$outer" -f /dev/null new-session -d -x 120 -y 40 'exec sleep 600' || fail "cannot start tmux"
  case "$test_name" in
    term_at_start) term_at_start ;;
    killed) killed ;;
    closed) closed ;;
    held) held ;;
    *) fail "no such case" ;;
  esac
}

main "$@"
