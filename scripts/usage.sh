# Sourced by the scripts, before they change folder, for their command line:
# `usage` prints the script's opening comment (what it does and what it
# takes), `refuse` says in one line what the script cannot do and exits with
# status 2, `only_help "$@"` is the whole command line of a script that
# takes no arguments, and `value_options NAME... -- "$@"` that of one whose
# options all take a value.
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

# --NAME VALUE or --NAME=VALUE for each NAME given, each at most once (which
# of two was meant is not for the script to guess), and --help; each value
# goes into the variable NAME.
value_options() {
  local names=" " arg name value
  while [ "$1" != -- ]; do names+="$1 "; shift; done
  shift
  while [ $# -gt 0 ]; do
    arg=$1
    case "$arg" in
      --help|-h) usage; exit 0 ;;
      --*=*) name=${arg%%=*}; name=${name#--}; value=${arg#*=}; shift ;;
      --*) name=${arg#--}; value=${2-}
           [[ "$names" == *" $name "* ]] && [ $# -lt 2 ] && refuse "$arg needs a value"
           shift $(( $# < 2 ? 1 : 2 )) ;;
      *) refuse "unknown option '$arg'" ;;
    esac
    [[ "$names" == *" $name "* ]] || refuse "unknown option '$arg'"
    [ -z "${!name}" ] || refuse "--$name is given twice"
    [ -n "$value" ] || refuse "--$name needs a value"
    declare -g "$name=$value"
  done
}
