# shellcheck shell=bash
# The rule for the FIFOs that the shell layer takes or makes, and for the directories on the way to
# what it makes (path_fault), sourced by the run command (kvo-led-run) and by tools/qemu-board,
# each of which says a refusal in its own words. A pipe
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

# path_fault PATH: why the directory at PATH, an absolute path, cannot be trusted with what is made
# in it, judged part by part as the path names it, no symbolic link followed: a symbolic link of
# another user (not root) may be pointed anywhere, and another user's directory on the way or at
# the end may have anything put in place of what is in it. Prints the first such part as a word,
# its owner and the part: foreign-link UID PART or foreign-dir UID PART; nothing when every part is
# this user's or root's (or is missing, which the caller's use of the path then finds).
path_fault() {
  local rest=${1#/} part='' name owner
  while [ -n "$rest" ]; do
    name=${rest%%/*}
    if [[ $rest == */* ]]; then rest=${rest#*/}; else rest=''; fi
    [ -n "$name" ] || continue
    part+=/$name
    owner=$(stat -c %u -- "$part" 2>/dev/null) || return 0
    if [ "$owner" != 0 ] && [ "$owner" != "$(id -u)" ]; then
      if [ -L "$part" ]; then
        echo "foreign-link $owner $part"
      else
        echo "foreign-dir $owner $part"
      fi
      return 0
    fi
  done
}
