#!/bin/sh
# The command line as a whole: every command of the help answers --help with an example, takes
# no unknown option (exit 2), and is in the manual page, which renders without a warning;
# --version names the library; binary output never lands on a terminal.
#   qlsign_help_test.sh QLSIGN MANPAGE
set -eu
qlsign=$1
manpage=$2
. "$(dirname "$0")/tool_test_lib.sh"

expect_exit 0 "$qlsign" --help
grep -q '^exit status: 0 success; 1 ' out.txt || fail "the help says nothing of exit codes"
commands=$(awk '/^  [a-z][a-z0-9-]* / { print $1 }' out.txt)
[ "$(echo "$commands" | wc -l)" -ge 20 ] || fail "the help lists too few commands: $commands"
expect_exit 2 "$qlsign"
expect_exit 2 "$qlsign" no-such-command

# The page's text without its macros and font changes, for finding the commands' entries.
sed -e 's/\\f[BIRP]//g' -e 's/\\-/-/g' -e 's/^\.[A-Z][A-Z]* //' -e 's/"//g' "$manpage" > page.txt
for command in $commands; do
  expect_exit 0 "$qlsign" "$command" --help
  grep -q "^usage: qlsign $command" out.txt || fail "$command --help shows no usage"
  grep -q "^example: qlsign $command" out.txt || fail "$command --help shows no example"
  expect_exit 2 "$qlsign" "$command" --no-such-option
  grep -Eq "^$command( |\$)" page.txt || fail "the manual page has no entry for $command"
done
for section in NAME SYNOPSIS DESCRIPTION COMMANDS OPTIONS '"EXIT STATUS"' ENVIRONMENT FILES \
  EXAMPLES '"SEE ALSO"'; do
  grep -qx ".SH $section" "$manpage" || fail "the manual page has no section $section"
done
for variable in QLSIGN_PLATFORM_DIR XDG_DATA_HOME; do
  grep -q "^\.B $variable\$" "$manpage" || fail "the manual page does not describe $variable"
done

# Rendered without a warning by whichever formatter the machine has.
if command -v groff > /dev/null; then
  groff -man -Tutf8 -ww -z "$manpage" 2> warnings.txt || fail "groff failed on the manual page"
  [ ! -s warnings.txt ] || fail "groff warns about the manual page: $(cat warnings.txt)"
elif command -v mandoc > /dev/null; then
  mandoc -Tlint -Wwarning "$manpage" > warnings.txt 2>&1 ||
    fail "mandoc warns about the manual page: $(cat warnings.txt)"
else
  echo "skipped: rendering the manual page (neither groff nor mandoc is installed)"
fi

# --version: the project's version and the library this process loaded.
expect_exit 0 "$qlsign" --version
head -n 1 out.txt | grep -Eq '^qlsign [0-9]+\.[0-9]+\.[0-9]+$' || fail "--version: $(cat out.txt)"
library=$(sed -n 's/^library: //p' out.txt)
case $(basename "$library") in
  libQLSignCsp.so*) [ -f "$library" ] || fail "--version names no file: $library" ;;
  *) fail "--version names $library, not the library" ;;
esac

# Binary output on a terminal is refused (exit 2) before any input is read; -o or a pipe take it.
printf 'ten bytes!' > plain.txt
"$qlsign" genkey aes > key.hex
for command in encrypt decrypt; do
  status=0
  script -qec "$qlsign $command --cipher aes --key-file key.hex plain.txt" /dev/null \
    > terminal.txt 2>&1 || status=$?
  [ "$status" -eq 2 ] && grep -q 'refusing to write binary output to a terminal' terminal.txt ||
    fail "$command onto a terminal exited $status: $(cat terminal.txt)"
done
status=0
script -qec "$qlsign encrypt --cipher aes --key-file key.hex plain.txt -o cipher.bin" /dev/null \
  > terminal.txt 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "encrypt -o on a terminal exited $status: $(cat terminal.txt)"
"$qlsign" decrypt --cipher aes --key-file key.hex cipher.bin | cmp -s - plain.txt ||
  fail "decrypt to a pipe"
expect_exit 2 "$qlsign" encrypt --cipher aes --key-file key.hex plain.txt out.bin -o other.bin

[ "$failures" -eq 0 ] && echo "qlsign help, manual page and output rules: all checks passed"
exit "$failures"
