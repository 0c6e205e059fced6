#!/usr/bin/env bash
# Drives scripts/kvo-led-run as a user would, with a private tmux server as the terminal:
#   split_window       run inside tmux: the simulator in a pane split off the current one
#   split_background   the same, started in a window that is not the active one: the split
#                      is made in the window it runs in
#   own_session        run outside tmux: a session of its own, attached to the terminal
#   no_tmux            --no-tmux: the simulator in the background with a log, the controller here
#   refusals           a path that exists and is not a FIFO is refused and left as it was
# Each tmux case types '3' and 'h' in the controller, sees the spinner turn and the events arrive,
# then 'q', and checks that everything the command started has gone.
# Needs KVO_RUN_SCRIPT (the script) and KVO_BUILD_DIR (the built programs). Exit 77: skipped.
set -uo pipefail
source "$(dirname "$0")/tmux_helpers.sh"

test_case=${1:?usage: run_script_test.sh split_window|split_background|own_session|no_tmux|refusals}
test_name=$test_case
script=${KVO_RUN_SCRIPT:?}
: "${KVO_BUILD_DIR:?}"
if [ "$test_case" != refusals ] && ! command -v tmux >/dev/null; then
  echo "tmux is not installed (scripts/install-deps installs it): skipped"
  exit 77
fi

# A short path: tmux sockets live in it.
tmp=$(mktemp -d /tmp/kvo-run-XXXXXX) || exit 1
outer=$tmp/outer.sock
inner=$tmp/inner/tmux-$(id -u)/default  # the server of a session the script makes itself
mkdir -p "$tmp/inner" "$tmp/home" "$tmp/pipes in here"
# Spaces, a ';' at the end (a command separator to tmux), and shell code that must stay text.
command_rel='pipes in here/cmd $(touch pwned) #{pane_id}'
command_pipe=$tmp/$command_rel
reply_pipe="$tmp/pipes in here/reply;"

# Every process that has one of the absolute pipe paths among its arguments: the script (it is
# given the reply pipe's), its pane wrappers and the two programs.
leftovers() { processes_with_argument "$command_pipe" "$reply_pipe"; }

cleanup() {
  tmux -S "$outer" kill-server 2>/dev/null
  tmux -S "$inner" kill-server 2>/dev/null
  local pids
  pids=$(leftovers)
  [ -z "$pids" ] || kill -9 $pids 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

dump() {
  local socket pane
  for socket in "$outer" "$inner"; do
    [ -S "$socket" ] || continue
    for pane in $(tmux -S "$socket" list-panes -a -F '#{pane_id}' 2>/dev/null); do
      echo "--- pane $pane of $socket:"
      tmux -S "$socket" capture-pane -p -J -t "$pane" 2>/dev/null
    done
  done
  [ -f "$command_pipe.simulator.log" ] && { echo "--- simulator log:"; cat -v "$command_pipe.simulator.log"; echo; }
  [ -f "$tmp/status" ] && echo "--- script's exit status: $(cat "$tmp/status")"
  echo "--- processes left: $(leftovers | tr '\n' ' ')"
}

refusals() {
  # Every row: what is at the command pipe's path, what is at the reply pipe's path.
  local row status err
  for row in file:missing missing:directory symlink:missing missing:same; do
    rm -rf "$tmp/pipes in here" && mkdir "$tmp/pipes in here"
    local reply=$reply_pipe
    case "${row%:*}" in
      file) printf 'keep me\n' >"$command_pipe" ;;
      symlink) ln -s "$tmp/nowhere" "$command_pipe" ;;
    esac
    case "${row#*:}" in
      directory) mkdir "$reply_pipe" ;;
      same) reply=$command_pipe ;;
    esac
    err=$(cd "$tmp" && timeout 60 "$script" --no-tmux "$command_rel" "$reply" </dev/null 2>&1 >/dev/null)
    status=$?
    [ "$status" -ne 0 ] && [ "$status" -ne 124 ] || fail "$row: exit status $status, not a refusal"
    case "$row" in
      file:*)
        [[ $err == *"$command_pipe exists and is not a FIFO"* ]] || fail "$row: message: $err"
        [ "$(cat "$command_pipe")" = 'keep me' ] || fail "$row: the file was changed" ;;
      *:directory)
        [[ $err == *"$reply_pipe exists and is not a FIFO"* ]] || fail "$row: message: $err"
        [ -d "$reply_pipe" ] && [ -z "$(ls -A "$reply_pipe")" ] || fail "$row: the directory was changed" ;;
      symlink:*)
        [[ $err == *"$command_pipe exists and is not a FIFO"* ]] || fail "$row: message: $err"
        [ "$(readlink "$command_pipe")" = "$tmp/nowhere" ] && [ ! -e "$tmp/nowhere" ] ||
          fail "$row: the symlink or its target was changed" ;;
      *:same)
        [[ $err == *"two different FIFOs"* ]] || fail "$row: message: $err" ;;
    esac
    # Refused before anything was made: no FIFO, no log.
    local made
    made=$(find "$tmp/pipes in here" -type p -o -name '*.log')
    [ -z "$made" ] || fail "$row: made $made"
    [ -z "$(leftovers)" ] || fail "$row: started something"
  done
  echo "refusals: all refused, nothing touched"
}

if [ "$test_case" = refusals ]; then
  refusals
  exit 0
fi

options=()
[ "$test_case" = no_tmux ] && options=(--no-tmux)
{
  echo '#!/usr/bin/env bash'
  printf 'cd %q || exit 1\n' "$tmp"
  # Started once the test has opened another window in front of this one.
  [ "$test_case" = split_background ] &&
    printf 'for _ in $(seq 300); do [ -e %q ] && break; sleep 0.1; done\n' "$tmp/go"
  # No user's tmux configuration; the script's own session gets a server of its own.
  printf 'export HOME=%q TMUX_TMPDIR=%q\n' "$tmp/home" "$tmp/inner"
  [ "$test_case" = own_session ] && echo 'unset TMUX'
  printf '%q ' "$script" "${options[@]}" "$command_rel" "$reply_pipe"
  echo
  printf 'echo "$?" >%q\n' "$tmp/status"
  # The terminal stays open, as a user's does: its end must not be what ends the programs.
  echo 'exec sleep 600'
} >"$tmp/launch"
chmod +x "$tmp/launch"
tmux -S "$outer" -f /dev/null new-session -d -x 120 -y 40 "$tmp/launch" || fail "cannot start tmux"
# The window the script runs in.
window=$(tmux -S "$outer" display-message -p -t '{top}' '#{window_id}')
if [ "$test_case" = split_background ]; then
  # Another window, made the active one, in front of the script's.
  front=$(tmux -S "$outer" new-window -P -F '#{window_id}' 'exec sleep 600') || fail "cannot open a window"
  [ "$(tmux -S "$outer" display-message -p '#{window_id}')" = "$front" ] || fail "the new window is not the active one"
  touch "$tmp/go"
fi

# Where the controller takes keys, and where the simulator's output shows.
case "$test_case" in
  split_window | split_background)
    server=$outer
    if [ "$test_case" = split_window ]; then
      wait_until 60 "second pane" pane_count "$outer" 2
    else
      wait_until 60 "third pane" pane_count "$outer" 3
      pane_count "$outer" 2 "$window" || fail "the simulator's pane was split off another window"
    fi
    controller_pane=$(tmux -S "$outer" display-message -p -t "$window.{top}" '#{pane_id}')
    simulator_pane=$(tmux -S "$outer" display-message -p -t "$window.{bottom}" '#{pane_id}') ;;
  own_session)
    server=$inner
    wait_until 60 "session with two panes" pane_count "$inner" 2
    pane_titled() { tmux -S "$inner" list-panes -a -F '#{pane_id} #{pane_title}' | awk -v t="$1" '$2 == t { print $1 }'; }
    controller_pane=$(pane_titled controller)
    simulator_pane=$(pane_titled simulator)
    [ -n "$controller_pane" ] && [ -n "$simulator_pane" ] || fail "panes not titled controller and simulator"
    tmux -S "$inner" list-panes -a -F '#{pane_title}' | grep -q 'q quit' || fail "no key hint in the titles" ;;
  no_tmux)
    server=$outer
    controller_pane=$(tmux -S "$outer" display-message -p -t '{top}' '#{pane_id}') ;;
esac

controller_text() { pane_text "$server" "$controller_pane"; }
simulator_text() {
  if [ "$test_case" = no_tmux ]; then
    cat "$command_pipe.simulator.log" 2>/dev/null
  else
    pane_text "$server" "$simulator_pane"
  fi
}
controller_shows() { [[ $(controller_text) =~ $1 ]]; }
simulator_shows() { [[ $(simulator_text) == *"$1"* ]]; }
wait_until 60 "status line of the controller" controller_shows "LED .* received: "
[[ $(controller_text) == *'q quit'* ]] || fail "no key hint before the controller"
tmux -S "$server" send-keys -t "$controller_pane" 3
wait_until 30 "LED events in the controller's status line" controller_shows "send: '3' received: '[ox]'"
wait_until 30 "turning spinner in the simulator's output" spinner_turns simulator_text
tmux -S "$server" send-keys -t "$controller_pane" h
wait_until 30 "hello from the simulator" simulator_shows hello
wait_until 30 "hello's reply in the controller" controller_shows "send: 'h' received: '[hox]'"

tmux -S "$server" send-keys -t "$controller_pane" q
wait_until 30 "end of the script" test -s "$tmp/status"
[ "$(cat "$tmp/status")" = 0 ] || fail "the script ended with status $(cat "$tmp/status")"
nothing_left() { [ -z "$(leftovers)" ]; }
wait_until 30 "end of every process the script started" nothing_left
no_sessions() { ! tmux -S "$1" has-session 2>/dev/null; }
case "$test_case" in
  split_window | split_background) wait_until 30 "end of the simulator's pane" pane_count "$outer" 1 "$window" ;;
  own_session) wait_until 30 "end of the script's session" no_sessions "$inner" ;;
esac

[ -p "$command_pipe" ] && [ -p "$reply_pipe" ] || fail "the FIFOs were not made"
[ -z "$(find "$tmp" -name pwned)" ] || fail "a path was run as shell code"
echo "$test_case: spinner turned ($spinner_seen), events and replies arrived, all ended after q"
