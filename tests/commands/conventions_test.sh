#!/usr/bin/env bash
# The conventions that the five commands share, one table for all of them: --version prints
# "PROGRAM VERSION" and ends with 0; --help and -h print the usage under "Usage: PROGRAM" and end
# with 0; an unknown option is answered with one line and "Try 'PROGRAM --help'." and status 2
# by the commands that take options, while the controller and the simulator take any other word,
# one with a dash included, for a path, and end with 100 when it names no pipe. Each runs in a
# directory of its own, with both pipes named there, so that no default pipe is opened.
# Usage: conventions_test.sh VERSION NAME=PATH...
set -uo pipefail

failed=0
version=
work=

fail() {
  printf 'FAIL: %s\n' "$1"
  failed=1
}

# A word of the table with PROGRAM, VERSION and WORK (the run's directory) put in, and \n read.
filled() {
  local text=${1//PROGRAM/$2}
  text=${text//VERSION/$version}
  text=${text//WORK/$work}
  printf '%b' "$text"
}

# check NAME PATH ROW: runs the command with the row's arguments and compares what it did.
# ROW: ARGUMENTS|STATUS|HOW|STDOUT|STDERR, HOW saying how stdout and stderr are compared: "whole"
# (both the whole text), "start" (stdout begins with STDOUT, stderr is empty), "first" (stdout is
# empty, the first line of stderr is STDERR's).
check() {
  local name=$1 path=$2 row=$3 args status how want_out want_err
  IFS='|' read -r args status how want_out want_err <<<"$row"
  local argv out err got
  read -ra argv <<<"$(filled "$args" "$name")"
  want_out=$(filled "$want_out" "$name"; printf x) want_out=${want_out%x}
  want_err=$(filled "$want_err" "$name"; printf x) want_err=${want_err%x}
  (cd "$work" && timeout 30 "$path" "${argv[@]}" </dev/null >"$work/stdout" 2>"$work/stderr")
  got=$?
  out=$(cat "$work/stdout"; printf x) out=${out%x}
  err=$(cat "$work/stderr"; printf x) err=${err%x}
  if ! as_wanted "$how" "$out" "$err" "$want_out" "$want_err" || [ "$got" != "$status" ]; then
    fail "$name ${argv[*]}: status $got (not $status?), stdout '$out', stderr '$err'"
  fi
}

# as_wanted HOW STDOUT STDERR WANTED_STDOUT WANTED_STDERR, HOW as for check.
as_wanted() {
  case "$1" in
    whole) [ "$2" = "$4" ] && [ "$3" = "$5" ] ;;
    start) [[ $2 == "$4"* ]] && [ -z "$3" ] ;;
    first) [ -z "$2" ] && [ "${3%%$'\n'*}" = "${5%$'\n'}" ] ;;
    *) return 1 ;;
  esac
}

main() {
  version=${1:?Usage: conventions_test.sh VERSION NAME=PATH...}
  shift
  local rows_all=(
    "--version|0|whole|PROGRAM VERSION\n|"
    "--help|0|start|Usage: PROGRAM |"
    "-h|0|start|Usage: PROGRAM |"
  )
  local rows_options=(
    "--bogus|2|whole||PROGRAM: unknown option '--bogus'\nTry 'PROGRAM --help'.\n"
    "-x|2|whole||PROGRAM: unknown option '-x'\nTry 'PROGRAM --help'.\n"
  )
  local rows_paths=(
    "--bogus WORK/none|100|first||Cannot open named pipe port --bogus\n"
    "-v WORK/none|100|first||Cannot open named pipe port -v\n"
  )
  local pair name path row checked=0
  for pair in "$@"; do
    name=${pair%%=*} path=${pair#*=}
    work=$(mktemp -d) || exit 1
    local rows=("${rows_all[@]}")
    case "$name" in
      controller | simulator) rows+=("${rows_paths[@]}") ;;
      *) rows+=("${rows_options[@]}") ;;
    esac
    for row in "${rows[@]}"; do
      check "$name" "$path" "$row"
      checked=$((checked + 1))
    done
    rm -rf "$work"
  done
  [ "$failed" = 0 ] && echo "ok: $checked cases over $# commands"
  return "$failed"
}

main "$@"
