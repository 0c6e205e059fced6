#!/usr/bin/env bash
# The TMPDIR that the run commands' tests are given, as a ctest fixture: `setup DIR` makes it new
# and empty (mode 755: the run command takes it, and a test that acts as another user can reach
# its own directory in it), `check DIR` fails when a test left anything in it, names what, and
# removes it either way. Whatever a test or the command it drives makes in TMPDIR must be gone
# when it ends: its own temporary directory, the run command's log directory, tmux's sockets.
# Usage: tmpdir_fixture.sh setup|check DIR
set -uo pipefail

setup() {
  if ! rm -rf -- "$1" || ! mkdir -m 755 -- "$1"; then
    echo "FAIL: cannot make $1"
    return 1
  fi
  echo "ok: $1 made, empty"
}

check() {
  local left
  left=$(find "$1" -mindepth 1 -maxdepth 1 2>/dev/null)
  rm -rf -- "$1"
  if [ -n "$left" ]; then
    printf 'FAIL: the run commands'"'"' tests left in their TMPDIR:\n%s\n' "$left"
    return 1
  fi
  echo "ok: the run commands' tests left nothing in their TMPDIR"
}

main() {
  local action=${1:?Usage: tmpdir_fixture.sh setup|check DIR} dir=${2:?Usage: tmpdir_fixture.sh setup|check DIR}
  case "$action" in
    setup) setup "$dir" ;;
    check) check "$dir" ;;
    *) echo "Usage: tmpdir_fixture.sh setup|check DIR"; return 2 ;;
  esac
}

main "$@"
