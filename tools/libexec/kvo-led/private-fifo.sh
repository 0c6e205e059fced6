# shellcheck shell=bash
# The making of the FIFOs that the shell layer makes, sourced by the run command's scripts
# (check-pipes, make-pipes) and by tools/qemu-board. A FIFO is private from the start, whatever the
# umask: whoever can read it takes the commands or the replies away from the programs, whoever can
# write it sends its own. What is there already is judged by whoever makes them: the run command
# asks pipe-verdict, which judges a pipe as the programs do.

# present PATH: whether there is anything at PATH, a dangling symbolic link too.
present() { [ -e "$1" ] || [ -L "$1" ]; }

# make_private_fifo PATH: a FIFO at PATH, private from the start whatever the umask, unless
# something is there already. mkfifo refuses a path that has come up since the look; what is
# there then is the caller's to judge. Fails, with mkfifo's reason on standard error, only when
# nothing is there after all.
make_private_fifo() {
  present "$1" || mkfifo -m 600 -- "$1" || present "$1"
}
