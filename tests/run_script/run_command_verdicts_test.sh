#!/usr/bin/env bash
# The run command takes a pipe exactly when the controller and the simulator both take it, since
# one of them writes each pipe and the other reads it. For each thing planted at the command
# pipe's path (the reply pipe a private FIFO of the user's), three verdicts on the same two paths:
# the run command's (--no-tmux, the controller's input at its end, so that a run it takes ends by
# itself), the controller's alone and the simulator's alone, the test playing the other side of
# each FIFO. Taken: the program ends with 0 (the simulator on a 'b' waiting for it); refused: it
# ends with its status for a refused pipe and says so, the run command in its own words, and
# leaves the path as it was. A row that needs another user's FIFO or link needs root, and is
# skipped otherwise. Needs KVO_BUILD_DIR (the built programs). Usage: run_command_verdicts_test.sh
set -uo pipefail
# shellcheck source-path=SCRIPTDIR source=tmux_helpers.sh
source "$(dirname "$0")/tmux_helpers.sh"

test_name=run_command_verdicts
: "${KVO_BUILD_DIR:?}"
run_command=$(cd "$(dirname "$0")/../.." && pwd)/tools/kvo-led-run
controller=$KVO_BUILD_DIR/controller/controller
simulator=$KVO_BUILD_DIR/simulator/simulator
export KVO_CONTROLLER=$controller KVO_SIMULATOR=$simulator KVO_PIPE_VERDICT=$KVO_BUILD_DIR/pipe/pipe-verdict
# A program's status for a pipe it refuses (protocol/kvo_exit_status.h), the run command's for a path.
readonly no_pipe=100 run_refused=1

tmp=$(mktemp -d "${TMPDIR:-/tmp}/kvo-verdicts-XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT
command_pipe=$tmp/pipes/cmd
reply_pipe=$tmp/pipes/reply

# plant KIND: puts KIND at the command pipe's path (and what it leads to in $tmp/targets):
#   fifo             a private FIFO of ours        own_link          our link to a private FIFO of ours
#   open             a FIFO of ours, mode 644      own_link_to_open  our link to a FIFO of ours, mode 644
#   file             a regular file that holds 'b' (read as a recording, the simulator would end on it)
#   dangling         our link that leads nowhere   link_to_reply     our link to the reply pipe
#   foreign          a FIFO of another user's, mode 666, as she may leave one
#   own_link_to_foreign  our link to that FIFO     foreign_link      her link to a private FIFO of ours
plant() {
  local targets=$tmp/targets
  case "$1" in
    fifo) mkfifo -m 600 "$command_pipe" ;;
    own_link) mkfifo -m 600 "$targets/fifo" && ln -s "$targets/fifo" "$command_pipe" ;;
    open) mkfifo -m 644 "$command_pipe" ;;
    own_link_to_open) mkfifo -m 644 "$targets/fifo" && ln -s "$targets/fifo" "$command_pipe" ;;
    file) printf b >"$command_pipe" ;;
    dangling) ln -s "$targets/nowhere" "$command_pipe" ;;
    link_to_reply) ln -s "$reply_pipe" "$command_pipe" ;;
    foreign) mkfifo -m 666 "$command_pipe" && chown 65534 "$command_pipe" ;;
    own_link_to_foreign)
      mkfifo -m 666 "$targets/fifo" && chown 65534 "$targets/fifo" && ln -s "$targets/fifo" "$command_pipe" ;;
    foreign_link)
      mkfifo -m 600 "$targets/fifo" && ln -s "$targets/fifo" "$command_pipe" && chown -h 65534 "$command_pipe" ;;
    *) return 1 ;;
  esac
}

# what_is_there: the pipes' directory and the targets, as a refusal must leave them.
what_is_there() { find "$tmp/pipes" "$tmp/targets" -printf '%p %y %m %u %l\n' | sort; }

# run_command_verdict SAID: the run command's verdict on the planted pipe, took or refused; a
# refusal must say SAID about the command pipe and leave everything as it was.
run_command_verdict() {
  local said=$1 before status err
  before=$(what_is_there)
  err=$(cd "$tmp" && TMPDIR=$tmp/logs timeout 60 "$run_command" --no-tmux "$command_pipe" "$reply_pipe" \
    </dev/null 2>&1 >/dev/null)
  status=$?
  rm -rf "$tmp/logs"/kvo-led-run.*
  case "$status" in
    0) echo took ;;
    "$run_refused")
      [[ $err == *"$said"* ]] || fail "$row: the run command said: $err"
      [ "$(what_is_there)" = "$before" ] || fail "$row: the run command changed what was there"
      echo refused ;;
    *) fail "$row: the run command ended with status $status: $err" ;;
  esac
}

# program_verdict PROGRAM: the program's verdict on the two pipes, started alone, the test holding
# the far end of each FIFO open: the controller's write end (so that its open returns) and, for
# the simulator, its write end and a 'b' in the command pipe, on which it ends.
program_verdict() {
  local program=$1 status err
  local -a with_reader=()
  if [ -p "$command_pipe" ]; then
    exec {far_command}<>"$command_pipe"
    [ "$program" = controller ] || printf b >&"$far_command"
  fi
  exec {far_reply}<>"$reply_pipe"
  if [ "$program" = controller ]; then
    with_reader=("$controller" "$reply_pipe" "$command_pipe")
  else
    with_reader=("$simulator" "$command_pipe" "$reply_pipe")
  fi
  err=$(timeout 30 "${with_reader[@]}" </dev/null 2>&1 >/dev/null)
  status=$?
  [ -z "${far_command:-}" ] || exec {far_command}>&-
  exec {far_reply}>&-
  unset far_command
  case "$status" in
    0) echo took ;;
    "$no_pipe")
      [[ $err == "Cannot open named pipe port "* ]] || fail "$row: the $program said: $err"
      echo refused ;;
    *) fail "$row: the $program ended with status $status: $err" ;;
  esac
}

main() {
  # Each row: what is planted, the verdict of all three, and what the run command says when it
  # refuses.
  local rows=(
    "fifo|took|"
    "own_link|took|"
    "open|refused|$command_pipe is open to other users (mode 644)"
    "own_link_to_open|refused|$command_pipe is open to other users (mode 644)"
    "file|refused|$command_pipe exists and is not a FIFO"
    "dangling|refused|$command_pipe is a symbolic link, not a FIFO"
    "link_to_reply|refused|the command pipe and the reply pipe must be two different FIFOs"
  )
  if [ "$(id -u)" -eq 0 ]; then
    rows+=(
      "foreign|refused|$command_pipe is a FIFO of another user (uid 65534)"
      "own_link_to_foreign|refused|$command_pipe is a FIFO of another user (uid 65534)"
      "foreign_link|refused|$command_pipe is a symbolic link, not a FIFO"
    )
  else
    echo "not root: the FIFO and the link of another user's were not tried"
  fi
  local row kind want said run controller_said simulator_said
  for row in "${rows[@]}"; do
    IFS='|' read -r kind want said <<<"$row"
    rm -rf "$tmp/pipes" "$tmp/targets" "$tmp/logs" && mkdir -m 700 "$tmp/pipes" "$tmp/targets" "$tmp/logs"
    { mkfifo -m 600 "$reply_pipe" && plant "$kind"; } || fail "$row: cannot plant it"
    run=$(run_command_verdict "$said") || exit 1
    controller_said=$(program_verdict controller) || exit 1
    simulator_said=$(program_verdict simulator) || exit 1
    # Each pipe is one program's read end and the other's write end: taken only when both take it.
    local programs=refused
    [ "$controller_said $simulator_said" != 'took took' ] || programs=took
    { [ "$run" = "$want" ] && [ "$programs" = "$want" ]; } ||
      fail "$row: the run command $run it, the controller $controller_said it, the simulator $simulator_said it"
  done
  echo "$test_name: ${#rows[@]} kinds of command pipe, each taken or refused alike by the run command and the programs"
}

main "$@"
