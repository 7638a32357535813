# Sourced by the scripts, before they change folder, for their command line:
# `usage` prints the script's opening comment (what it does and what it
# takes), `refuse` says in one line what the script cannot do and exits with
# status 2, and `only_help "$@"` is the whole command line of a script that
# takes no arguments.
script_path=$(readlink -f "$0")
script_name=$(basename "$0")

usage() {
  sed -n '2,/^[^#]/{/^#/{s/^# \{0,1\}//;p}}' "$script_path"
}

refuse() {
  echo "$script_name: $1 (see '$script_name --help')" >&2
  exit 2
}

only_help() {
  local arg
  for arg in "$@"; do
    case "$arg" in
      --help|-h) ;;
      *) refuse "unknown option '$arg'" ;;
    esac
  done
  if [ $# -gt 0 ]; then
    usage
    exit 0
  fi
}
