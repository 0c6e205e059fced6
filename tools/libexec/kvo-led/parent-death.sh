# shellcheck shell=bash
# shellcheck disable=SC2034 # parent_death is read by the scripts that source this file
# How the shell layer starts a program that must end with the command that started it, sourced by
# the run command (kvo-led-run) and by tools/qemu-board: a trap of that command ends what it started
# on every signal that can be caught, and the parent-death signal covers the one that cannot
# (SIGKILL), which would leave a controller drawing over the shell and a board running.
# setpriv (util-linux) sets it and execs the program, which keeps it across that exec: the kernel
# sends the program SIGTERM as its parent, the command, ends, however it ends. A parent killed in
# the moment before setpriv has set it is not seen; without setpriv the trap alone is left.

# parent_death_words: sets the array parent_death to the words that start a program so (setpriv
# --pdeathsig TERM), or to no words without setpriv.
parent_death_words() {
  parent_death=()
  if command -v setpriv >/dev/null; then
    parent_death=(setpriv --pdeathsig TERM --)
  fi
}
