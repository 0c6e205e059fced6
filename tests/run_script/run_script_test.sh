#!/usr/bin/env bash
# Drives scripts/run as a user would, with a private tmux server as the terminal:
#   split_window       run inside tmux: the simulator in a pane split off the current one
#   split_background   the same, started in a window that is not the active one: the split
#                      is made in the window it runs in
#   own_session        run outside tmux: a session of its own, attached to the terminal
#   own_session_killed the same, but the controller is killed (SIGKILL) in place of 'q': its pane,
#                      left raw, asks for Enter, and Enter ends the session
#   no_tmux            --no-tmux: the simulator in the background with a log, the controller here
#   device_split_window, device_own_session, device_no_tmux
#                      the same three with --device: kvo-link to a board on a pseudo-terminal
#                      (socat's), where a tiny board answers; 'h', 'b' and 'h' again come back
#                      through the link, and after 'q' the link has put the line's settings back;
#                      the device is named through a link whose name holds tmux formats, which the
#                      board's pane's title shows as typed
#   no_tmux_terminated, split_window_terminated, own_session_terminated, device_no_tmux_terminated
#                      the same, ended by SIGTERM to the run command in place of 'q': it ends with
#                      status 143 once everything it started has gone (the link in order)
#   split_window_interrupted, own_session_interrupted
#                      the same, ended by Ctrl-C in the simulator's pane in place of 'q': a board
#                      ended by a signal has ended with an error, so its pane says its status, the
#                      run command ends the controller, shows the board's words on its terminal and
#                      ends with that status, 130
#   device_split_window_refused, device_own_session_refused, device_no_tmux_refused
#                      the same three with --device naming the terminal the run command runs in:
#                      kvo-link refuses it, and the run command shows the link's words on that
#                      terminal, ends the controller and ends with the link's status, 2
#   refusals           a path that exists and does not lead to a private FIFO of ours (a file, a
#                      directory, a symbolic link that leads nowhere, a FIFO that others may open)
#                      is refused and left as it was (run_command_verdicts_test.sh has the link of
#                      ours to a private FIFO of ours, which is taken as the programs take it);
#                      so is a TMPDIR that others may write and is not sticky (a sticky one is
#                      taken), and, as root, one that is another user's link or goes through her
#                      link or directory; a --device that is no terminal (/dev/null among them) is refused by
#                      the link, whose words the run command shows, and the controller ends with it;
#                      so does a link that ends with an error of its own
#   foreign_fifo       the same for a FIFO of another user's (needs root to make one)
#   command_line       --version, --help (the script's too), and each command line not understood:
#                      said in one line and a line that points to --help, exit status 2, nothing made
# Each simulator case types '3' and 'h' in the controller, sees the spinner turn and the events
# arrive, 'b', which ends the simulator and not the controller, then 'q', and checks that
# everything the command started has gone and the terminal is as it was.
# Needs KVO_RUN_SCRIPT (the script) and KVO_BUILD_DIR (the built programs). Exit 77: skipped.
set -uo pipefail
# shellcheck source-path=SCRIPTDIR source=tmux_helpers.sh
source "$(dirname "$0")/tmux_helpers.sh"

test_case=${1:?usage: run_script_test.sh [device_]split_window|split_background|[device_]own_session|own_session_killed|[device_]no_tmux|CASE_terminated|CASE_interrupted|device_CASE_refused|refusals|foreign_fifo|command_line}
test_name=$test_case
# Where the programs run, what plays the board (the simulator, or kvo-link to a board), and what
# ends the run: 'q', SIGTERM to the run command, or the link's refusal of its device.
layout=${test_case#device_}
board=simulator
[ "$layout" = "$test_case" ] || board='link'
ending=q
if [[ $layout == *_terminated ]]; then
  ending=TERM
  layout=${layout%_terminated}
elif [[ $layout == *_interrupted ]]; then
  ending=INT
  layout=${layout%_interrupted}
elif [[ $layout == *_refused ]]; then
  ending=refused
  layout=${layout%_refused}
fi
script=${KVO_RUN_SCRIPT:?}
: "${KVO_BUILD_DIR:?}"
# The installed command, which the script runs with the programs of the build.
run_command=$(cd "$(dirname "$script")/.." && pwd)/tools/kvo-led-run
if [[ $test_case != @(refusals|foreign_fifo|command_line) ]] && ! command -v tmux >/dev/null; then
  echo "tmux is not installed (scripts/install-deps installs it): skipped"
  exit 77
fi
if [ "$board" = link ] && [ "$ending" != refused ] && ! command -v socat >/dev/null; then
  echo "socat, which makes the board's pseudo-terminal, is not installed (scripts/install-deps installs it): skipped"
  exit 77
fi

# A short path: tmux sockets live in it.
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kvo-run-XXXXXX") || exit 1
outer=$tmp/outer.sock
inner=$tmp/inner/tmux-$(id -u)/default  # the server of a session the script makes itself
# Private, whatever the umask: the run command refuses a TMPDIR that others may write.
mkdir -m 700 "$tmp/inner" "$tmp/home" "$tmp/pipes in here" "$tmp/logs"
# Spaces, a ';' at the end (a command separator to tmux), and shell code that must stay text.
# shellcheck disable=SC2016 # the $(...) is the text of a path
command_rel='pipes in here/cmd $(touch pwned) #{pane_id}'
command_pipe=$tmp/$command_rel
reply_pipe="$tmp/pipes in here/reply;"

# Every process that has one of the absolute pipe paths among its arguments: the script (it is
# given the reply pipe's), its pane wrappers and the two programs.
leftovers() { processes_with_argument "$command_pipe" "$reply_pipe"; }
nothing_left() { [ -z "$(leftovers)" ]; }
no_sessions() { ! tmux -S "$1" has-session 2>/dev/null; }

socat_pid=
cleanup() {
  tmux -S "$outer" kill-server 2>/dev/null
  [ -z "$socat_pid" ] || kill "$socat_pid" 2>/dev/null
  tmux -S "$inner" kill-server 2>/dev/null
  local pids
  mapfile -t pids < <(leftovers)
  [ ${#pids[@]} -eq 0 ] || kill -9 "${pids[@]}" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

dump() {
  dump_panes "$outer" "$inner"
  local log
  for log in "$tmp"/logs/*/simulator.log; do
    [ -f "$log" ] && { echo "--- $log:"; cat -v "$log"; echo; }
  done
  [ -f "$tmp/status" ] && echo "--- script's exit status: $(cat "$tmp/status")"
  echo "--- processes left: $(leftovers | tr '\n' ' ')"
}

# What refusals plants at a pipe's path, and what it must find there afterwards. Each kind:
#   file       a regular file           directory  an empty directory
#   symlink    a dangling symbolic link
#   open       a FIFO of ours, mode 644 (anyone may read it)
#   foreign    a FIFO of another user's (uid 65534), mode 666, as one left by that user
#   same       the reply pipe named as the command pipe
plant() {
  local kind=$1 path=$2
  case "$kind" in
    file) printf 'keep me\n' >"$path" ;;
    directory) mkdir "$path" ;;
    symlink) ln -s "$tmp/nowhere" "$path" ;;
    open) mkfifo -m 644 "$path" ;;
    foreign) mkfifo -m 666 "$path" && chown 65534 "$path" ;;
  esac
}
# refused KIND PATH MESSAGE: whether MESSAGE says why PATH is refused, and PATH is as planted.
refused() {
  local kind=$1 path=$2 err=$3
  case "$kind" in
    file)
      [[ $err == *"$path exists and is not a FIFO"* ]] && [ "$(cat "$path")" = 'keep me' ] ;;
    directory)
      [[ $err == *"$path exists and is not a FIFO"* ]] && [ -d "$path" ] && [ -z "$(ls -A "$path")" ] ;;
    symlink)
      [[ $err == *"$path is a symbolic link"* ]] && [ "$(readlink "$path")" = "$tmp/nowhere" ] &&
        [ ! -e "$tmp/nowhere" ] ;;
    open)
      # The hint is a command to paste, the path quoted for the shell.
      [[ $err == *"$path is open to other users (mode 644)"*"chmod 600 $(printf '%q' "$path")"* ]] &&
        [ "$(stat -c '%F %a' "$path")" = 'fifo 644' ] ;;
    foreign)
      [[ $err == *"$path is a FIFO of another user (uid 65534)"* ]] &&
        [ "$(stat -c '%F %u %a' "$path")" = 'fifo 65534 666' ] ;;
    same)
      [[ $err == *"two different FIFOs"* ]] ;;
  esac
}

# refusals ROW...: each row COMMAND_KIND:REPLY_KIND (missing: nothing there) is refused with the
# reason, and leaves everything as it was: nothing made, nothing started, no log.
refusals() {
  local row status err command_kind reply_kind
  for row in "$@"; do
    command_kind=${row%:*} reply_kind=${row#*:}
    rm -rf "$tmp/pipes in here" "$tmp/target" "$tmp/logs" && mkdir -m 700 "$tmp/pipes in here" "$tmp/logs"
    local reply=$reply_pipe
    plant "$command_kind" "$command_pipe" || fail "$row: cannot plant $command_kind"
    if [ "$reply_kind" = same ]; then
      reply=$command_pipe
    else
      plant "$reply_kind" "$reply_pipe" || fail "$row: cannot plant $reply_kind"
    fi
    local before
    before=$(find "$tmp/pipes in here" "$tmp/logs" -printf '%p %y %m %u\n' | sort)
    err=$(cd "$tmp" && TMPDIR=$tmp/logs timeout 60 "$script" --no-tmux "$command_rel" "$reply" </dev/null 2>&1 >/dev/null)
    status=$?
    { [ "$status" -ne 0 ] && [ "$status" -ne 124 ]; } || fail "$row: exit status $status, not a refusal"
    if [ "$command_kind" != missing ]; then
      refused "$command_kind" "$command_pipe" "$err" || fail "$row: said: $err"
    else
      refused "$reply_kind" "$reply_pipe" "$err" || fail "$row: said: $err"
    fi
    [ "$(find "$tmp/pipes in here" "$tmp/logs" -printf '%p %y %m %u\n' | sort)" = "$before" ] ||
      fail "$row: made or changed something: $(find "$tmp/pipes in here" "$tmp/logs" -printf '%p %y %m %u\n')"
    [ -z "$(leftovers)" ] || fail "$row: started something"
  done
  echo "$test_case: $* refused with the reason, nothing touched"
}

# device_refusals: a --device that cannot be a board's line is the link's to refuse, at once, with
# its status 2; the run command shows the link's words, the controller ends with it, and the path
# given as the device is left alone. Each row: what the link says, then the device.
device_refusals() {
  local row status err
  printf 'keep me\n' >"$tmp/not a terminal"
  local rows=(
    "kvo-link: $tmp/not a terminal is not a terminal device|$tmp/not a terminal"
    "kvo-link: /dev/null is not a terminal device|/dev/null"
    "kvo-link: $tmp is not a terminal device|$tmp"
  )
  for row in "${rows[@]}"; do
    local said=${row%%|*} device=${row#*|}
    rm -rf "$tmp/pipes in here" "$tmp/logs" && mkdir -m 700 "$tmp/pipes in here" "$tmp/logs"
    err=$(cd "$tmp" && TMPDIR=$tmp/logs timeout 60 "$script" --no-tmux --device "$device" "$command_rel" "$reply_pipe" </dev/null 2>&1 >/dev/null)
    status=$?
    { [ "$status" = 2 ] && [[ $err == *"kvo-link ended with status 2, and the controller with it"*"$said"* ]]; } ||
      fail "--device $device: status $status, said: $err"
    [ "$(cat "$tmp/not a terminal")" = 'keep me' ] || fail "--device $device: changed the file given as the device"
    [ -z "$(leftovers)" ] || fail "--device $device: left something running"
    # The link's output in a log named after it, not the simulator's.
    local logs=("$tmp"/logs/*/kvo-link.log)
    if ! [ -f "${logs[0]}" ] || [ -e "$(dirname "${logs[0]}")/simulator.log" ]; then
      fail "--device $device: the link's output not in kvo-link.log: $(ls "$tmp"/logs/*/ 2>&1)"
    fi
  done
  echo "$test_case: a device that is no terminal refused by the link, its words shown, the controller ended with it"
}

# tmpdir_checks: a TMPDIR that others may write is refused unless it is sticky, before anything is
# made; so is one of another user's (as root). Each row: the mode, the owner, and what the message
# says (nothing: taken, and the log's directory made in it).
tmpdir_checks() {
  local row mode owner said status err dir=$tmp/tmpdir
  local rows=("777|$(id -u)|$dir (TMPDIR) may be written by others (mode 777) and is not sticky"
    "770|$(id -u)|$dir (TMPDIR) may be written by others (mode 770) and is not sticky"
    "1777|$(id -u)|" "755|$(id -u)|")
  if [ "$(id -u)" -eq 0 ]; then
    rows+=("700|65534|$dir (TMPDIR) belongs to another user (uid 65534)")
  else
    echo "not root: a TMPDIR of another user's was not tried"
  fi
  for row in "${rows[@]}"; do
    IFS='|' read -r mode owner said <<<"$row"
    { rm -rf "$tmp/pipes in here" "$dir" && mkdir "$tmp/pipes in here" && mkdir -m "$mode" "$dir" &&
      chown "$owner" "$dir"; } || fail "$row: cannot make the TMPDIR"
    # The controller ends at the end of its input, once the simulator has come.
    err=$(cd "$tmp" && TMPDIR=$dir timeout 60 "$script" --no-tmux "$command_rel" "$reply_pipe" </dev/null 2>&1 >/dev/null)
    status=$?
    if [ -n "$said" ]; then
      { [ "$status" = 1 ] && [[ $err == *"$said"* ]]; } || fail "TMPDIR mode $mode of uid $owner: status $status, said: $err"
      [ -z "$(find "$tmp/pipes in here" "$dir" -mindepth 1)" ] || fail "TMPDIR mode $mode of uid $owner: made something"
    else
      local made
      made=$(find "$dir" -mindepth 1 -maxdepth 1 -name 'kvo-led-run.*' -type d -perm 700 | wc -l)
      { [ "$status" = 0 ] && [ "$made" = 1 ]; } || fail "TMPDIR mode $mode: status $status, $made log directories, said: $err"
    fi
    [ -z "$(leftovers)" ] || fail "TMPDIR mode $mode of uid $owner: left something running"
  done
  rm -rf "$dir"
  echo "$test_case: TMPDIR modes 777 and 770 refused, 1777 and 755 taken"
}

# tmpdir_foreign_paths: a TMPDIR that is another user's symbolic link, or a path through her link
# or her directory, or a link of the user's own to her directory, is refused before anything is
# made: judged part by part, no link of hers followed. As root, who alone can give a file to
# another user; skipped otherwise. Each row: the TMPDIR, and what the message says.
tmpdir_foreign_paths() {
  local row dir said status err
  if [ "$(id -u)" -ne 0 ]; then
    echo "not root: a TMPDIR through another user's link or directory was not tried"
    return 0
  fi
  rm -rf "$tmp/mine" "$tmp/hers" "$tmp/her-link" "$tmp/my-link"
  { mkdir -m 700 "$tmp/mine" "$tmp/mine/sub" "$tmp/hers" && mkdir -m 700 "$tmp/hers/sub" &&
    ln -s "$tmp/mine" "$tmp/her-link" && chown -h 65534 "$tmp/her-link" && chown 65534 "$tmp/hers" &&
    ln -s "$tmp/hers" "$tmp/my-link"; } || fail "cannot plant the TMPDIRs"
  local rows=(
    "$tmp/her-link|$tmp/her-link (TMPDIR) is a symbolic link of another user (uid 65534), who could point it anywhere; not following it"
    "$tmp/her-link/sub|$tmp/her-link, on the way to $tmp/her-link/sub (TMPDIR), is a symbolic link of another user (uid 65534)"
    "$tmp/hers/sub|$tmp/hers, on the way to $tmp/hers/sub (TMPDIR), is a directory of another user (uid 65534)"
    "$tmp/my-link|$tmp/hers (TMPDIR) belongs to another user (uid 65534)"
  )
  for row in "${rows[@]}"; do
    dir=${row%%|*} said=${row#*|}
    rm -rf "$tmp/pipes in here" && mkdir "$tmp/pipes in here"
    err=$(cd "$tmp" && TMPDIR=$dir timeout 60 "$script" --no-tmux "$command_rel" "$reply_pipe" </dev/null 2>&1 >/dev/null)
    status=$?
    { [ "$status" = 1 ] && [[ $err == *"$said"* ]]; } || fail "TMPDIR $dir: status $status, said: $err"
    [ -z "$(find "$tmp/pipes in here" "$tmp/mine" "$tmp/hers" -name 'kvo-led-run.*')" ] ||
      fail "TMPDIR $dir: made the log's directory"
    [ -z "$(find "$tmp/pipes in here" -mindepth 1)" ] || fail "TMPDIR $dir: made something"
    [ -z "$(leftovers)" ] || fail "TMPDIR $dir: left something running"
  done
  rm -rf "$tmp/mine" "$tmp/hers" "$tmp/her-link" "$tmp/my-link"
  echo "$test_case: TMPDIR as another user's link, through her link or her directory, or a link to hers refused"
}

# usage_refused MESSAGE ARGUMENT...: the run command, given ARGUMENTs, says MESSAGE and where to
# read more, those two lines alone on stderr and nothing on stdout, ends with status 2, and has
# made and started nothing.
usage_refused() {
  local said=$1 status out err
  shift
  rm -rf "$tmp/pipes in here" "$tmp/logs" && mkdir -m 700 "$tmp/pipes in here" "$tmp/logs"
  out=$(cd "$tmp" && TMPDIR=$tmp/logs timeout 60 "$run_command" "$@" </dev/null 2>"$tmp/stderr")
  status=$?
  err=$(cat "$tmp/stderr")
  { [ "$status" = 2 ] && [ -z "$out" ] && [ "$err" = "kvo-led-run: $said"$'\n'"Try 'kvo-led-run --help'." ]; } ||
    fail "$*: status $status, printed '$out', said: $err"
  [ -z "$(find "$tmp/pipes in here" "$tmp/logs" -mindepth 1)" ] || fail "$*: made something"
  [ -z "$(leftovers)" ] || fail "$*: started something"
}

# command_line: --version and --help answer and end with 0; each command line not understood is
# refused as usage_refused says. A --device at the end has nothing to take.
command_line() {
  local out status
  out=$("$run_command" --version 2>&1)
  status=$?
  { [ "$status" = 0 ] && [ "$out" = "kvo-led-run ${KVO_VERSION:?}" ]; } || fail "--version: status $status, said: $out"
  out=$("$run_command" --help 2>&1)
  status=$?
  { [ "$status" = 0 ] && [[ $out == "Usage: kvo-led-run "* ]] && [[ $out == *"  --version "* ]]; } ||
    fail "--help: status $status, said: $out"
  # The script's own help names what it builds, where the README's kvo-check is, and goes on with
  # the run command's; it builds nothing.
  out=$("$script" --help 2>&1)
  status=$?
  { [ "$status" = 0 ] && [[ $out == "scripts/run builds the four programs into build/dev: controller, simulator, kvo-link and
kvo-check "* ]] && [[ $out == *"build/dev/check/kvo-check"* ]] && [[ $out == *$'\n'"Usage: kvo-led-run "* ]]; } ||
    fail "scripts/run --help: status $status, said: $out"
  # The source tree's copy, run by itself, has no programs beside it: it points to scripts/run.
  out=$(cd "$tmp" && env -u KVO_CONTROLLER -u KVO_SIMULATOR -u KVO_LINK -u KVO_PIPE_VERDICT \
    TMPDIR="$tmp/logs" timeout 60 "$run_command" --no-tmux "$command_rel" "$reply_pipe" </dev/null 2>&1)
  status=$?
  { [ "$status" = 1 ] && [ "$out" = "kvo-led-run: this is the source tree's copy, and the programs it runs are built, not beside it: run $(dirname "$script")/run, which builds them and runs this command with them (or name them in KVO_CONTROLLER, KVO_SIMULATOR, KVO_LINK and KVO_PIPE_VERDICT)" ]; } ||
    fail "the source tree's copy alone: status $status, said: $out"
  [ -z "$(find "$tmp/pipes in here" -mindepth 1)" ] || fail "the source tree's copy alone made something"
  usage_refused "unknown option '--bogus'" --bogus "$command_rel" "$reply_pipe"
  usage_refused "unknown option '-x'" "$command_rel" -x "$reply_pipe"
  usage_refused '--device needs a value' "$command_rel" "$reply_pipe" --device
  usage_refused '--device needs a value' --device= "$command_rel" "$reply_pipe"
  usage_refused '--device and --qemu exclude each other: one board at a time' --qemu --device /dev/null \
    "$command_rel" "$reply_pipe"
  usage_refused "--baud, --trace and --vcd are the link's: they need --device" --baud 9600 "$command_rel" "$reply_pipe"
  usage_refused "--baud, --trace and --vcd are the link's: they need --device" --qemu --vcd=x.vcd "$command_rel" "$reply_pipe"
  usage_refused '--trace needs a value' --device /dev/null "$command_rel" "$reply_pipe" --trace
  usage_refused '--baud needs a value' --device /dev/null --baud= "$command_rel" "$reply_pipe"
  usage_refused 'too many arguments' "$command_rel" "$reply_pipe" "$tmp/pipes in here/third"
  usage_refused 'a pipe path is empty' "$command_rel" ''
  usage_refused 'with --qemu the pipes must be BASE.in and BASE.out' --qemu "$command_rel" "$reply_pipe"
  echo "$test_case: --version and --help answered; the source tree's copy alone points to scripts/run; unknown options, missing values, too many or empty paths, --device with --qemu, the link's options without --device refused in two lines"
}

# link_fails: a link that ends with an error (here one that cannot open the device) while the
# controller waits for the board, in the background where no one sees its say: the run command
# shows it, ends the controller and ends with the link's status.
link_fails() {
  local status err
  rm -rf "$tmp/pipes in here" "$tmp/logs" && mkdir -m 700 "$tmp/pipes in here" "$tmp/logs"
  cat >"$tmp/failing-link" <<'EOF'
#!/bin/sh
echo "kvo-link: cannot open $1: Permission denied (is the user in the dialout group?)" >&2
exit 2
EOF
  chmod +x "$tmp/failing-link"
  err=$(cd "$tmp" && TMPDIR=$tmp/logs KVO_CONTROLLER=$KVO_BUILD_DIR/controller/controller \
    KVO_PIPE_VERDICT=$KVO_BUILD_DIR/pipe/pipe-verdict KVO_LINK=$tmp/failing-link timeout 60 "$run_command" --no-tmux --device "$tmp/no board yet" \
    "$command_rel" "$reply_pipe" </dev/null 2>&1 >/dev/null)
  status=$?
  { [ "$status" = 2 ] && [[ $err == *"kvo-link ended with status 2, and the controller with it"* ]] &&
    [[ $err == *"kvo-link: cannot open $tmp/no board yet: Permission denied"* ]]; } ||
    fail "a failing link: status $status, said: $err"
  [ -z "$(leftovers)" ] || fail "a failing link: left something running"
  echo "$test_case: a link that failed had its say, the controller ended with it"
}

case "$test_case" in
  refusals)
    refusals file:missing missing:directory symlink:missing missing:same open:missing
    device_refusals
    tmpdir_checks
    tmpdir_foreign_paths
    link_fails
    exit 0 ;;
  foreign_fifo)
    # Only root can give a FIFO to another user.
    if [ "$(id -u)" -ne 0 ]; then
      echo "a FIFO of another user's can only be made as root: skipped"
      exit 77
    fi
    refusals foreign:missing missing:foreign
    exit 0 ;;
  command_line)
    command_line
    exit 0 ;;
esac

options=()
[ "$layout" = no_tmux ] && options=(--no-tmux)
if [ "$board" = link ] && [ "$ending" != refused ]; then
  # The board: a pseudo-terminal whose other end answers each command byte with one reply, as
  # the firmware does ('b' too, and it goes on).
  cat >"$tmp/board.sh" <<'EOF'
#!/usr/bin/env bash
while IFS= read -r -n 1 -d '' byte; do
  case "$byte" in
    h) printf h ;;
    [1-5] | e | s) printf a ;;
    b) printf b ;;
    *) printf f ;;
  esac
done
EOF
  chmod +x "$tmp/board.sh"
  socat pty,link="$tmp/board" EXEC:"$tmp/board.sh" 2>"$tmp/socat.err" &
  socat_pid=$!
  wait_until 10 "the board's pseudo-terminal" test -c "$tmp/board"
  # As a terminal starts: cooked, with echo. The link makes it raw, and must put this back.
  line_before=$(stty -F "$tmp/board" -g) || fail "cannot read the line's settings"
  # The device named through a link of the user's whose name holds tmux formats: the pane's title
  # must show it as typed.
  board_link="$tmp/board #{session_name}#(echo pwned)"
  ln -s "$tmp/board" "$board_link" || fail "cannot link the board's line"
  options+=(--device "$board_link")
fi
{
  echo '#!/usr/bin/env bash'
  printf 'cd %q || exit 1\n' "$tmp"
  # Started once the test has opened another window in front of this one.
  # shellcheck disable=SC2016 # a line of the launch script, expanded there
  [ "$layout" = split_background ] &&
    printf 'for _ in $(seq 300); do [ -e %q ] && break; sleep 0.1; done\n' "$tmp/go"
  # No user's tmux configuration; the script's own session gets a server of its own.
  printf 'export HOME=%q TMUX_TMPDIR=%q TMPDIR=%q\n' "$tmp/home" "$tmp/inner" "$tmp/logs"
  # The FIFOs must be private whatever the umask says.
  echo 'umask 000'
  [[ $layout == own_session* ]] && echo 'unset TMUX'
  printf 'stty -g >%q\n' "$tmp/terminal_before"
  printf '%q ' "$script" "${options[@]}"
  # The terminal this runs in, as the device.
  # shellcheck disable=SC2016 # a word of the launch script, expanded there
  [ "$ending" != refused ] || printf -- '--device "$(tty)" '
  printf '%q ' "$command_rel" "$reply_pipe"
  echo
  # shellcheck disable=SC2016 # a line of the launch script, expanded there
  printf 'status=$?; stty -g >%q; echo "$status" >%q\n' "$tmp/terminal_after" "$tmp/status"
  # The terminal stays open, as a user's does: its end must not be what ends the programs.
  echo 'exec sleep 600'
} >"$tmp/launch"
chmod +x "$tmp/launch"
# Where the simulator's log used to be written: a symbolic link another user could plant there,
# to a file of the user's, must be left alone, and the file too.
printf 'keep me\n' >"$tmp/victim"
ln -s "$tmp/victim" "$command_pipe.simulator.log"
tmux -S "$outer" -f /dev/null new-session -d -x 120 -y 40 "$tmp/launch" || fail "cannot start tmux"
# The window the script runs in.
window=$(tmux -S "$outer" display-message -p -t '{top}' '#{window_id}')
if [ "$layout" = split_background ]; then
  # Another window, made the active one, in front of the script's.
  front=$(tmux -S "$outer" new-window -P -F '#{window_id}' 'exec sleep 600') || fail "cannot open a window"
  [ "$(tmux -S "$outer" display-message -p '#{window_id}')" = "$front" ] || fail "the new window is not the active one"
  touch "$tmp/go"
fi

if [ "$ending" = refused ]; then
  # The link refuses the run command's own terminal at once: the run command shows its words
  # there, on this terminal, and ends the controller with it, whatever the layout.
  run_pane=$(tmux -S "$outer" display-message -p -t "$window.{top}" '#{pane_id}')
  run_tty=$(tmux -S "$outer" display-message -p -t "$run_pane" '#{pane_tty}')
  wait_until 60 "end of the script" test -s "$tmp/status"
  [ "$(cat "$tmp/status")" = 2 ] || fail "the script ended with status $(cat "$tmp/status"), not the link's 2"
  [ "$(cat "$tmp/terminal_after")" = "$(cat "$tmp/terminal_before")" ] || fail "the terminal's settings were not put back"
  wait_until 30 "end of every process the script started" nothing_left
  case "$layout" in
    split_window) wait_until 30 "end of the link's pane" pane_count "$outer" 1 "$window" ;;
    own_session) wait_until 30 "end of the script's session" no_sessions "$inner" ;;
  esac
  said=$(pane_text "$outer" "$run_pane")
  { [[ $said == *"kvo-led-run: kvo-link ended with status 2, and the controller with it; the end of its output:"* ]] &&
    [[ $said == *"kvo-link: $run_tty is the terminal of a running session (process "*"), not a board"* ]]; } ||
    fail "the link's refusal was not shown on the run command's terminal"
  echo "$test_case: the link refused the run command's terminal, its words shown there, the controller ended with it, status 2"
  exit 0
fi

# Where the controller takes keys, and where the board's output shows.
case "$layout" in
  split_window | split_background)
    server=$outer
    if [ "$layout" = split_window ]; then
      wait_until 60 "second pane" pane_count "$outer" 2
    else
      wait_until 60 "third pane" pane_count "$outer" 3
      pane_count "$outer" 2 "$window" || fail "the simulator's pane was split off another window"
    fi
    controller_pane=$(tmux -S "$outer" display-message -p -t "$window.{top}" '#{pane_id}')
    simulator_pane=$(tmux -S "$outer" display-message -p -t "$window.{bottom}" '#{pane_id}') ;;
  own_session | own_session_killed)
    server=$inner
    wait_until 60 "session with two panes" pane_count "$inner" 2
    pane_titled() { tmux -S "$inner" list-panes -a -F '#{pane_id} #{pane_title}' | awk -v t="$1" '$2 == t { print $1 }'; }
    board_word=simulator
    [ "$board" = simulator ] || board_word=kvo-link
    # The panes are titled after the split that makes the second one.
    panes_titled() {
      controller_pane=$(pane_titled controller)
      simulator_pane=$(pane_titled "$board_word")
      [ -n "$controller_pane" ] && [ -n "$simulator_pane" ]
    }
    wait_until 30 "panes titled controller and $board_word" panes_titled
    tmux -S "$inner" list-panes -a -F '#{pane_title}' | grep -q 'q quit' || fail "no key hint in the titles" ;;
  no_tmux)
    server=$outer
    controller_pane=$(tmux -S "$outer" display-message -p -t '{top}' '#{pane_id}') ;;
esac

controller_text() { pane_text "$server" "$controller_pane"; }
simulator_text() {
  if [ "$layout" = no_tmux ]; then
    # The board's log: the simulator's, or kvo-link's for --device.
    cat "$tmp"/logs/*/"$([ "$board" = simulator ] && echo simulator || echo kvo-link)".log 2>/dev/null
  else
    pane_text "$server" "$simulator_pane"
  fi
}
controller_shows() { [[ $(controller_text) =~ $1 ]]; }
simulator_shows() { [[ $(simulator_text) == *"$1"* ]]; }
wait_until 60 "status line of the controller" controller_shows "LED .* received: "
[[ $(controller_text) == *'q quit'* ]] || fail "no key hint before the controller"
if [ "$board" = simulator ]; then
  tmux -S "$server" send-keys -t "$controller_pane" 3
  wait_until 30 "LED events in the controller's status line" controller_shows "send: '3' received: '[ox]'"
  wait_until 30 "turning spinner in the simulator's output" spinner_turns simulator_text
  tmux -S "$server" send-keys -t "$controller_pane" h
  wait_until 30 "hello from the simulator" simulator_shows hello
  wait_until 30 "hello's reply in the controller" controller_shows "send: 'h' received: '[hox]'"
  if [ "$ending" != INT ]; then
    tmux -S "$server" send-keys -t "$controller_pane" b
    wait_until 30 "bye from the simulator" simulator_shows bye
    # The simulator ends the pass it answered b in, and a toggle due in it still sends its event:
    # the last byte shown may be that event, as for h.
    wait_until 30 "b's reply in the controller" controller_shows "send: 'b' received: '[box]'"
  fi
else
  wait_until 30 "the link on the board's line" simulator_shows "board on $board_link"
  if [ "$layout" != no_tmux ]; then
    title=$(tmux -S "$server" display-message -p -t "$simulator_pane" '#{pane_title}')
    [ "$title" = "kvo-link (the board on $board_link)" ] || fail "the board's pane is titled '$title'"
  fi
  # The status line is redrawn in place: its last state is the last row that shows it.
  status_line_shows() { [[ $(controller_text | grep "send: " | tail -n 1) == *"$1"* ]]; }
  for key in h b h; do
    tmux -S "$server" send-keys -t "$controller_pane" "$key"
    wait_until 30 "the board's reply to '$key' through the link" status_line_shows "send: '$key' received: '$key'"
  done
fi

if [ "$test_case" = own_session_killed ]; then
  # Killed, the controller leaves its terminal raw: Enter is a carriage return that no read of a
  # line ends on, unless the pane makes the terminal sane before it asks.
  controller_pid=
  for pid in $(leftovers); do
    [ "/proc/$pid/exe" -ef "$KVO_BUILD_DIR/controller/controller" ] && controller_pid=$pid
  done
  [ -n "$controller_pid" ] || fail "no controller process"
  kill -KILL "$controller_pid"
  wait_until 30 "question of the controller's pane" controller_shows 'status 137; Enter ends the session'
  tmux -S "$server" send-keys -t "$controller_pane" Enter
elif [ "$ending" = INT ]; then
  tmux -S "$server" send-keys -t "$simulator_pane" C-c
elif [ "$ending" = TERM ]; then
  # The run command itself, not a subshell of its: of our processes, the one that runs it.
  run_pid=
  for pid in $(leftovers); do
    grep -qzx -- "$run_command" "/proc/$pid/cmdline" 2>/dev/null && run_pid=$pid
  done
  [ -n "$run_pid" ] || fail "no process of the run command"
  kill -TERM "$run_pid"
else
  tmux -S "$server" send-keys -t "$controller_pane" q
fi
wait_until 30 "end of the script" test -s "$tmp/status"
want_status=0
[ "$ending" != TERM ] || want_status=143
[ "$ending" != INT ] || want_status=130
[ "$(cat "$tmp/status")" = "$want_status" ] || fail "the script ended with status $(cat "$tmp/status"), not $want_status"
[ "$(cat "$tmp/terminal_after")" = "$(cat "$tmp/terminal_before")" ] || fail "the terminal's settings were not put back"
wait_until 30 "end of every process the script started" nothing_left
case "$layout" in
  split_window | split_background) wait_until 30 "end of the simulator's pane" pane_count "$outer" 1 "$window" ;;
  own_session | own_session_killed) wait_until 30 "end of the script's session" no_sessions "$inner" ;;
esac

{ [ -p "$command_pipe" ] && [ -p "$reply_pipe" ]; } || fail "the FIFOs were not made"
[ "$(stat -c %a "$command_pipe") $(stat -c %a "$reply_pipe")" = '600 600' ] ||
  fail "the FIFOs were made with modes $(stat -c %a "$command_pipe") and $(stat -c %a "$reply_pipe"), not 600"
[ -z "$(find "$tmp" -name pwned)" ] || fail "a path was run as shell code"
{ [ "$(readlink "$command_pipe.simulator.log")" = "$tmp/victim" ] && [ "$(cat "$tmp/victim")" = 'keep me' ]; } ||
  fail "the symbolic link at the old log path, or the file it points to, was changed"
if [ "$board" = link ]; then
  [ "$(stty -F "$tmp/board" -g)" = "$line_before" ] ||
    fail "the line is left as the link set it: the link did not end in order"
  kill -0 "$socat_pid" 2>/dev/null || fail "the board's line went away: $(cat "$tmp/socat.err")"
fi
if [ "$layout" = no_tmux ]; then
  # The log in a directory of its own that only the user may enter, named to the user, and kept.
  log_dirs=("$tmp"/logs/kvo-led-run.*)
  { [ ${#log_dirs[@]} -eq 1 ] && [ -d "${log_dirs[0]}" ]; } || fail "not one log directory: ${log_dirs[*]}"
  [ "$(stat -c %a "${log_dirs[0]}")" = 700 ] || fail "the log directory has mode $(stat -c %a "${log_dirs[0]}")"
  log_name=simulator.log
  [ "$board" = simulator ] || log_name=kvo-link.log
  [[ $(controller_text) == *"its output: ${log_dirs[0]}/$log_name"* ]] || fail "the log's path was not shown"
  [ "$ending" = TERM ] || [[ $(controller_text) == *"remove ${log_dirs[0]} when done"* ]] ||
    fail "the end did not say that the log is kept"
fi
if [ "$ending" = INT ]; then
  said=$(pane_text "$outer" "$(tmux -S "$outer" display-message -p -t "$window.{top}" '#{pane_id}')")
  [[ $said == *"kvo-led-run: simulator ended with status 130, and the controller with it; the end of its output:"* ]] ||
    fail "the simulator's end by Ctrl-C was not shown on the run command's terminal"
fi
ender=q
[ "$test_case" != own_session_killed ] || ender='the kill and Enter'
[ "$ending" != TERM ] || ender="SIGTERM to the run command"
[ "$ending" != INT ] || ender="Ctrl-C in the simulator's pane, which ended the controller with status 130"
if [ "$board" = simulator ]; then
  b_said='b ended the simulator alone, '
  [ "$ending" != INT ] || b_said=''
  echo "$test_case: spinner turned ($spinner_seen), events and replies arrived, ${b_said}all ended after $ender; FIFOs private"
else
  echo "$test_case: h, b, h answered through the link; all ended after q, the line's settings put back; FIFOs private"
fi
