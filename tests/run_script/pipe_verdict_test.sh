#!/usr/bin/env bash
# pipe-verdict, which the run command asks about its pipes, says for each path one line, the
# programs' fault by its name (pipe/pipe_ends.h) with the owner or the mode that backs it, and a
# line for the pair; what the programs would take and is no FIFO is its own "not_a_fifo". The
# rules themselves are pipe/'s, tested there on tables: this checks the lines the run command
# reads, a row for each word. Rows of another user's FIFO or link need root.
# Usage: pipe_verdict_test.sh PIPE_VERDICT
set -uo pipefail

program=${1:?usage: pipe_verdict_test.sh PIPE_VERDICT}
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
failed=0
fail() {
  printf 'FAIL: %s\n' "$*"
  failed=1
}

# verdicts ROW EXPECTED PATH...: pipe-verdict on PATHs ends with 0 and prints EXPECTED.
verdicts() {
  local row=$1 expected=$2 out status
  shift 2
  out=$("$program" "$@" 2>&1)
  status=$?
  { [ "$status" = 0 ] && [ "$out" = "$expected" ]; } || fail "$row: status $status, printed: $out"
}

mkfifo -m 600 "$tmp/fifo" "$tmp/other fifo"
mkfifo -m 644 "$tmp/open"
ln -s "$tmp/fifo" "$tmp/own link"
ln -s "$tmp/nowhere" "$tmp/dangling"
echo 'keep me' >"$tmp/file"
verdicts 'private FIFO' none "$tmp/fifo"
verdicts 'own link to it' none "$tmp/own link"
verdicts 'FIFO of mode 644' 'open_to_others 644' "$tmp/open"
verdicts 'missing' missing "$tmp/missing"
verdicts 'link to nothing' missing "$tmp/dangling"
verdicts 'regular file' not_a_pipe "$tmp/file"
verdicts 'directory' not_a_pipe "$tmp"
verdicts 'character device' not_a_fifo /dev/null
verdicts 'two FIFOs' $'none\nnone\nnone' "$tmp/fifo" "$tmp/other fifo"
verdicts 'a FIFO and a link to it' $'none\nnone\nsame_fifo' "$tmp/fifo" "$tmp/own link"
verdicts 'one missing path twice' $'missing\nmissing\nsame_fifo' "$tmp/missing" "$tmp/missing"
verdicts 'a refused end and a missing one' $'open_to_others 644\nmissing\nnone' "$tmp/open" "$tmp/missing"
if [ "$(id -u)" -eq 0 ]; then
  mkfifo -m 666 "$tmp/hers"
  chown 65534 "$tmp/hers"
  ln -s "$tmp/fifo" "$tmp/her link"
  chown -h 65534 "$tmp/her link"
  verdicts "another user's FIFO" 'foreign_owner 65534' "$tmp/hers"
  verdicts "another user's link" foreign_link "$tmp/her link"
else
  echo "not root: the FIFO and the link of another user's were not tried"
fi

for arguments in '' 'a b c'; do
  read -ra words <<<"$arguments"
  err=$("$program" "${words[@]}" 2>&1 >/dev/null)
  status=$?
  { [ "$status" = 2 ] && [ "$err" = 'Usage: pipe-verdict PATH [PATH]' ]; } ||
    fail "${#words[@]} arguments: status $status, said: $err"
done

[ "$failed" -eq 1 ] || echo "ok: each verdict's line, the pair's, and a command line of no path or three refused"
exit "$failed"
