#!/bin/bash
# The bash completion against the program it completes: every command of qlsign --help is
# offered, every option it offers is one the command takes, and the words it completes are right.
#   qlsign_completion_test.sh QLSIGN COMPLETION_FILE
set -eu
qlsign=$1
completion=$2
. "$(dirname "$0")/tool_test_lib.sh"

# `complete` is a builtin of interactive and non-interactive bash alike.
# shellcheck disable=SC1090
. "$completion"

# The words offered for the command line "$@", the last word being the one completed.
offered() {
  COMP_WORDS=(qlsign "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _qlsign
  printf '%s\n' "${COMPREPLY[@]}"
}

# The commands of the help, which lists them indented under their families.
commands=$("$qlsign" --help | awk '/^  [a-z]/ { print $1 }')
[ -n "$commands" ] || fail "no command in qlsign --help"
for command in $commands; do
  offered "" | grep -qx "$command" || fail "command $command is not completed"
  for option in $(offered "$command" --); do
    # An option it takes, so that --help answers; a value given where one is wanted.
    case $option in
      *=) expect_exit 0 "$qlsign" "$command" "${option}x" --help ;;
      *) expect_exit 0 "$qlsign" "$command" "$option" --help ;;
    esac
  done
done

[ "$(offered lis)" = list ] || fail "list from lis"
[ "$(offered sign --ou)" = --output= ] || fail "--output= from --ou"
[ "$(offered genkey "")" = "$(printf 'des\naes')" ] || fail "genkey's ciphers"
[ "$(offered encrypt --cipher a)" = aes ] || fail "the cipher after --cipher"
[ "$(offered provider s)" = set-pin ] || fail "provider's actions"
[ "$(offered store i)" = import ] || fail "store's actions"
touch anna.p12 anna.txt
[ "$(offered store import an)" = "$(printf 'anna.p12\nanna.txt')" ] || fail "file names"
[ "$(offered sign --output = an)" = "$(printf 'anna.p12\nanna.txt')" ] ||
  fail "file names after --output="

# The providers after --provider: qlsign's own list, names with spaces whole.
PATH=$(dirname "$qlsign"):$PATH
printf '2468\n' > pin.txt
expect_exit 0 "$qlsign" provider add "Office Token" --token --pin-file pin.txt \
  --admin-pin-file pin.txt
[ "$(offered containers --provider Off)" = "Office Token" ] || fail "provider names"

[ "$failures" -eq 0 ] || exit 1
echo "qlsign completion: all checks passed"
