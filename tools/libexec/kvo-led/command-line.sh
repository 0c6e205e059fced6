# shellcheck shell=bash
# shellcheck disable=SC2034,SC2154 # the settings are read by the run command, which sources this
# file once it has set me, kvo_version (die.sh, constants.sh) and libexec
# The run command's command line (kvo-led-run), sourced by it: parse_command_line sets what it
# runs and where; a command line not understood is refused in one line and a line that points to
# --help, with status 2, before anything is made. Needs die.sh and constants.sh sourced first.

# usage_error MESSAGE: a command line not understood, said in one line, as every program says it.
usage_error() {
  printf "%s: %s\nTry '%s --help'.\n" "$me" "$1" "$me" >&2
  exit 2
}

# Absolute paths: a pane that tmux starts need not share this directory.
absolute() {
  case "$1" in
    /*) printf '%s' "$1" ;;
    *) printf '%s/%s' "$PWD" "$1" ;;
  esac
}

# The link's options as the link takes them: a file of --trace or --vcd made absolute, unless
# it is '-' (standard error); the rest are the link's to judge.
link_option() {
  case "$1" in
    --baud) link_options+=("$1" "$2") ;;
    *) if [ "$2" = - ]; then link_options+=("$1" -); else link_options+=("$1" "$(absolute "$2")"); fi ;;
  esac
}

# Sets use_tmux, the two pipes, and the board: board_kind (simulator, device or qemu), device
# and link_options (--baud, --trace and --vcd, for kvo-link).
parse_command_line() {
  use_tmux=1 board_kind=simulator device=''
  link_options=()
  local paths=() path use_qemu=0 use_device=0 option
  while [ $# -gt 0 ]; do
    case "$1" in
      -h|--help) exec "$libexec/run-usage" ;;
      --version) printf '%s %s\n' "$me" "$kvo_version"; exit 0 ;;
      --no-tmux) use_tmux=0 ;;
      --qemu) use_qemu=1 ;;
      --device=*) use_device=1 device=${1#--device=} ;;
      --device)
        [ $# -ge 2 ] || usage_error '--device needs a value'
        use_device=1 device=$2
        shift ;;
      --baud=* | --trace=* | --vcd=*)
        option=${1%%=*}
        [ -n "${1#*=}" ] || usage_error "$option needs a value"
        link_option "$option" "${1#*=}" ;;
      --baud | --trace | --vcd)
        { [ $# -ge 2 ] && [ -n "$2" ]; } || usage_error "$1 needs a value"
        link_option "$1" "$2"
        shift ;;
      --) shift; paths+=("$@"); break ;;
      -?*) usage_error "unknown option '$1'" ;;
      *) paths+=("$1") ;;
    esac
    shift
  done
  [ ${#paths[@]} -le 2 ] || usage_error 'too many arguments'
  [ "$use_qemu" = 0 ] || [ "$use_device" = 0 ] ||
    usage_error '--device and --qemu exclude each other: one board at a time'
  [ "$use_device" = 0 ] || [ -n "$device" ] || usage_error '--device needs a value'
  [ ${#link_options[@]} = 0 ] || [ "$use_device" = 1 ] ||
    usage_error "--baud, --trace and --vcd are the link's: they need --device"
  for path in "${paths[@]}"; do
    [ -n "$path" ] || usage_error 'a pipe path is empty'
  done
  command_pipe=$(absolute "${paths[0]-$default_command_pipe}")
  reply_pipe=$(absolute "${paths[1]-$default_reply_pipe}")
  # A network address (rfc2217://HOST:PORT, tcp://HOST:PORT) goes to the link as typed, which
  # judges it; a path is made absolute.
  [ "$use_device" = 0 ] || board_kind=device
  [ "$use_device" = 0 ] || [[ $device == *://* ]] || device=$(absolute "$device")
  [ "$use_qemu" = 0 ] || board_kind=qemu
  # QEMU's pipe device takes one name and adds .in and .out to it itself.
  local base=${command_pipe%.in}
  if [ "$use_qemu" = 1 ] && { [ "$command_pipe" != "$base.in" ] || [ "$reply_pipe" != "$base.out" ]; }; then
    usage_error 'with --qemu the pipes must be BASE.in and BASE.out'
  fi
}
