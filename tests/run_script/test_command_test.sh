#!/usr/bin/env bash
# scripts/test, the test command, in a copy of its scripts with cmake, ctest and install-deps as
# stubs, and its skip report on a real ctest run:
#   lock          a second scripts/test in the same clone says that the first runs and waits for
#                 it: it starts its work only once the first has ended, and both pass
#   skip_reasons  scripts/skip-reasons on the JUnit record of a ctest run of a small project:
#                 each skipped test with GoogleTest's message or a script's last line, and none
#                 of the tests that passed, though their output reads like GoogleTest's
# Usage: test_command_test.sh lock|skip_reasons SOURCE_DIR
set -uo pipefail
# shellcheck source-path=SCRIPTDIR source=tmux_helpers.sh
source "$(dirname "$0")/tmux_helpers.sh"

# A copy of the test command's scripts, its install-deps waiting for the file go, each start
# counted in started; cmake and ctest stubs on PATH (ctest writes an empty JUnit record).
make_clone() {
  mkdir -p "$tmp/clone/scripts" "$tmp/bin" || fail "cannot make the clone"
  cp "$source_dir/scripts/test" "$source_dir/scripts/skip-reasons" "$tmp/clone/scripts/" || fail "cannot copy the scripts"
  {
    echo '#!/usr/bin/env bash'
    # shellcheck disable=SC2016 # lines of the stub, expanded there
    printf 'echo "$$" >>%q\n' "$tmp/started"
    # shellcheck disable=SC2016
    printf 'for _ in $(seq 600); do [ -e %q ] && exit 0; sleep 0.1; done\nexit 1\n' "$tmp/go"
  } >"$tmp/clone/scripts/install-deps"
  printf '#!/bin/sh\nexit 0\n' >"$tmp/bin/cmake"
  {
    echo '#!/usr/bin/env bash'
    # shellcheck disable=SC2016
    echo 'while [ $# -gt 0 ]; do [ "$1" != --output-junit ] || echo "<testsuite></testsuite>" >"$2"; shift; done'
    echo "echo '1/1 Test #1: FirmwareHost.Stub ...   Passed    0.01 sec'"
  } >"$tmp/bin/ctest"
  chmod +x "$tmp/clone/scripts/install-deps" "$tmp/bin/cmake" "$tmp/bin/ctest"
}

# started COUNT: whether the clone's install-deps has been started COUNT times.
started() { [ -f "$tmp/started" ] && [ "$(wc -l <"$tmp/started")" -ge "$1" ]; }

lock() {
  make_clone
  local first second status_first status_second
  PATH=$tmp/bin:$PATH "$tmp/clone/scripts/test" >"$tmp/first.out" 2>"$tmp/first.err" &
  first=$!
  wait_until 30 "the first test command's start" started 1
  PATH=$tmp/bin:$PATH "$tmp/clone/scripts/test" >"$tmp/second.out" 2>"$tmp/second.err" &
  second=$!
  said_waiting() { grep -q 'another scripts/test runs in this clone (it holds .*scripts-test.lock); waiting for it to end' "$tmp/second.err"; }
  wait_until 30 "the second one's word that it waits" said_waiting
  sleep 1
  ! started 2 || fail "the second test command started its work while the first ran"
  touch "$tmp/go"
  wait "$first"
  status_first=$?
  wait "$second"
  status_second=$?
  { [ "$status_first" = 0 ] && [ "$status_second" = 0 ]; } ||
    fail "statuses $status_first and $status_second: $(cat "$tmp/first.err" "$tmp/second.err")"
  started 2 || fail "the second test command never started its work"
  echo "lock: the second scripts/test said that the first runs, waited for it, and both passed"
}

skip_reasons() {
  mkdir "$tmp/project" || fail "cannot make the project"
  local skips=(script_skip gtest_skip gtest_bare_skip passed silent_skip)
  {
    printf 'cmake_minimum_required(VERSION 3.20)\nproject(skips NONE)\nenable_testing()\n'
    printf '%s\n' \
      "add_test(NAME script_skip COMMAND sh -c \"echo first; echo 'tmux is not installed: skipped'; exit 77\")" \
      "add_test(NAME gtest_skip COMMAND sh -c \"printf '[ RUN      ] A.B\\\\na_test.cpp:9: Skipped\\\\nneeds root & a <user>\\\\n\\\\n[  SKIPPED ] A.B (0 ms)\\\\n[  PASSED  ] 0 tests.\\\\n'; exit 77\")" \
      "add_test(NAME gtest_bare_skip COMMAND sh -c \"printf '[ RUN      ] A.C\\\\na_test.cpp:12: Skipped\\\\n\\\\n[  SKIPPED ] A.C (0 ms)\\\\n'; exit 77\")" \
      "add_test(NAME passed COMMAND sh -c \"printf '[ RUN      ] A.D\\\\n[       OK ] A.D (0 ms)\\\\n[  PASSED  ] 1 test.\\\\n'\")" \
      "add_test(NAME silent_skip COMMAND sh -c \"exit 77\")" \
      "set_tests_properties(${skips[*]} PROPERTIES SKIP_RETURN_CODE 77)"
  } >"$tmp/project/CMakeLists.txt"
  { cmake -S "$tmp/project" -B "$tmp/project/build" >/dev/null &&
    (cd "$tmp/project/build" && ctest --output-junit "$tmp/junit.xml" >/dev/null); } ||
    fail "the small project's ctest did not run"
  local said want
  said=$("$source_dir/scripts/skip-reasons" "$tmp/junit.xml") || fail "skip-reasons failed"
  want='script_skip
    tmux is not installed: skipped
gtest_skip
    needs root & a <user>
gtest_bare_skip
    (GoogleTest gave no reason)
silent_skip
    (no output recorded)'
  [ "$said" = "$want" ] || fail "skip-reasons said:"$'\n'"$said"$'\n'"not:"$'\n'"$want"$'\n'"from: $(cat "$tmp/junit.xml")"
  echo "skip_reasons: four skips with their reasons (a script's, GoogleTest's, none given, no output), the passed test left out"
}

main() {
  test_name=${1:?usage: test_command_test.sh lock|skip_reasons SOURCE_DIR}
  source_dir=${2:?usage: test_command_test.sh lock|skip_reasons SOURCE_DIR}
  tmp=$(mktemp -d "${TMPDIR:-/tmp}/kvo-test-command-XXXXXX") || exit 1
  [ -n "$tmp" ] && [ -d "$tmp" ] || exit 1
  trap 'touch "$tmp/go"; wait; rm -rf "$tmp"' EXIT
  case "$test_name" in
    lock) lock ;;
    skip_reasons) skip_reasons ;;
    *) fail "no such case" ;;
  esac
}

main "$@"
