# shellcheck shell=bash
# Sourced by the tests that drive the run command or the installed programs with tmux as the
# terminal: waits with a deadline, the text of a pane, the spinner, and the processes a test left.
# The test sets test_name, and may define dump, which fail calls to show what the test saw.

shopt -s extglob

# fail MESSAGE...: ends the test, saying why and what dump shows.
# shellcheck disable=SC2154 # test_name is the sourcing test's
fail() {
  echo "FAIL ($test_name): $*" >&2
  if declare -F dump >/dev/null; then
    dump >&2
  fi
  exit 1
}

# wait_until SECONDS WHAT COMMAND...: polls COMMAND until it succeeds, fails at the deadline.
wait_until() {
  local seconds=$1 what=$2
  shift 2
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "no $what within $seconds s"
    sleep 0.2
  done
}

# pane_text SOCKET PANE: the pane's history and screen, wrapped lines joined, runs of empty rows
# squeezed to one.
pane_text() { tmux -S "$1" capture-pane -p -J -S - -t "$2" 2>/dev/null | cat -s; }

# dump_panes SOCKET...: every pane of each tmux server there is, its text after a header line, for
# a test's dump.
dump_panes() {
  local socket pane
  for socket in "$@"; do
    [ -S "$socket" ] || continue
    for pane in $(tmux -S "$socket" list-panes -a -F '#{pane_id}' 2>/dev/null); do
      echo "--- pane $pane of $socket:"
      tmux -S "$socket" capture-pane -p -J -t "$pane" 2>/dev/null
    done
  done
}

# pane_count SOCKET COUNT [WINDOW]: whether the window (default: the whole server) has COUNT panes.
pane_count() {
  local scope=(-a)
  [ $# -lt 3 ] || scope=(-t "$3")
  [ "$(tmux -S "$1" list-panes "${scope[@]}" 2>/dev/null | wc -l)" -eq "$2" ]
}

# spinner_turns COMMAND...: whether the spinner in the text that COMMAND prints has been seen in
# two positions so far. It redraws one character in place ("\r|"), so the character drawn last is
# the last one of the text; spinner_seen gathers them over the calls.
spinner_seen=
spinner_turns() {
  local text char
  text=$("$@")
  text=${text%%+($'\n')}
  char=${text: -1}
  case "$char" in
    '|' | / | - | \\) [[ $spinner_seen == *"$char"* ]] || spinner_seen+=$char ;;
  esac
  [ ${#spinner_seen} -ge 2 ]
}

# processes_with_argument ARG...: the process ids of every process that has one of ARGs as one of
# its arguments. With paths in a test's private directory, only that test's processes.
processes_with_argument() {
  local dir arg needle
  for dir in /proc/[0-9]*; do
    while IFS= read -r -d '' arg; do
      for needle in "$@"; do
        if [ "$arg" = "$needle" ]; then
          echo "${dir#/proc/}"
          continue 3
        fi
      done
    done 2>/dev/null <"$dir/cmdline"
  done
}
