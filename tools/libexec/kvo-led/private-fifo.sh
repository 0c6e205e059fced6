# shellcheck shell=bash
# The rule for the FIFOs that the shell layer takes or makes, sourced by the run command
# (kvo-led-run) and by tools/qemu-board, each of which says a refusal in its own words. A pipe
# must be a FIFO of this user's that no one else may open: whoever can read it takes the commands
# or the replies away from the programs, whoever can write it sends its own. A symbolic link is
# refused whatever it points to, since what it points to can change. QEMU's pipe device applies
# no rule of its own, and the run command judges the paths before anything is made, so that a
# refusal changes nothing.

# present PATH: whether there is anything at PATH, a dangling symbolic link too.
present() { [ -e "$1" ] || [ -L "$1" ]; }

# fifo_fault PATH: why PATH, which is present, cannot be taken, as a word and what backs it:
# symlink, not-fifo, unreadable (stat fails), foreign UID (another user's FIFO) or open MODE
# (one that others may open); nothing when it can be taken.
fifo_fault() {
  local owner mode
  if [ -L "$1" ]; then
    echo symlink
  elif [ ! -p "$1" ]; then
    echo not-fifo
  elif ! read -r owner mode < <(stat -c '%u %a' -- "$1"); then
    echo unreadable
  elif [ "$owner" != "$(id -u)" ]; then
    echo "foreign $owner"
  elif (( (8#$mode & 8#077) != 0 )); then
    echo "open $mode"
  fi
}

# make_private_fifo PATH: a FIFO at PATH, private from the start whatever the umask, unless
# something is there already. mkfifo refuses a path that has come up since the look; what is
# there then is the caller's to judge. Fails, with mkfifo's reason on standard error, only when
# nothing is there after all.
make_private_fifo() {
  present "$1" || mkfifo -m 600 -- "$1" || present "$1"
}
