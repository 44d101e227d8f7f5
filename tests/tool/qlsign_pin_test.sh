#!/bin/sh
# qlsign pin: a token's PIN through the export, from a file or the terminal, with the verdict as
# text and exit code; other certificates' containers take no PIN.
#   qlsign_pin_test.sh QLSIGN
set -eu
qlsign=$1
pki=$(cd "$(dirname "$0")/../fixtures/pki" && pwd)
. "$(dirname "$0")/tool_test_lib.sh"
# The one place a token provider is made here.
make_token() {  # name pin-file
  expect_exit 0 "$qlsign" provider add "$1" --token --pin-file "$2" --admin-pin-file admin-pin.txt
}

anna=008F3A5C7E91B2D4F6
bernd=1F2E3D4C5B6A79880102030405060708
printf '2468\n' > pin.txt
printf '13579-admin\n' > admin-pin.txt
printf '2468\r\nsecond line\n' > pin-crlf.txt
printf '1357\n' > wrong.txt
cp "$pki/pfx-password.txt" password.txt
make_token "PIN Token" pin.txt
# Anna's key on the token, Bernd's in the software provider, both certificates in the store.
expect_exit 0 "$qlsign" store import "$pki/brixholt-sign-anna.pfx" --password-file password.txt \
  --provider "PIN Token"
expect_exit 0 "$qlsign" store import "$pki/brixholt-both-bernd.pfx" --password-file password.txt

expect_verdict 0 "PIN accepted" "$qlsign" pin $anna --pin-file pin.txt
expect_verdict 0 "PIN accepted" "$qlsign" pin $anna --pin-file pin-crlf.txt
expect_verdict 1 "PIN refused" "$qlsign" pin $anna --pin-file wrong.txt
expect_verdict 1 "PIN refused" "$qlsign" pin 008f3a5c7e91b2d4f6 --pin-file pin.txt
expect_verdict 1 "PIN refused" "$qlsign" pin $bernd --pin-file pin.txt
expect_verdict 1 "PIN refused" "$qlsign" pin 2A2A --pin-file pin.txt

# Asked on the terminal when there is no file.
on_terminal "PIN for \"$anna\": " '2468\n' "$qlsign pin $anna"
verdict=$(tr -d '\r' < terminal.txt | tail -n 1)
[ "$verdict" = "PIN accepted" ] || fail "pin on a terminal printed '$verdict'"
# Ctrl-C at the prompt cancels it, as it cancels the platform's PIN prompt, and the terminal
# echoes again afterwards. The shell around it keeps running to show the terminal's settings.
on_terminal 'PIN for' '\003' "sh -c '$qlsign pin $anna; echo exit \$?; stty -a'"
tr -d '\r' < terminal.txt | grep -q 'PIN not given (the prompt was cancelled)' ||
  fail "Ctrl-C at the prompt: $(cat terminal.txt)"
tr -d '\r' < terminal.txt | grep -q 'exit 2$' || fail "Ctrl-C at the prompt: $(cat terminal.txt)"
tr -d '\r' < terminal.txt | grep -q -- ' -echo ' && fail "Ctrl-C at the prompt left echo off"
# Without a terminal nothing is asked.
expect_exit 2 setsid -w "$qlsign" pin $anna
grep -q 'no terminal' err.txt || fail "pin without a file or terminal: $(cat err.txt)"
expect_exit 2 "$qlsign" pin $anna --pin-file missing.txt

expect_exit 0 "$qlsign" pin --help
grep -q 'example: qlsign pin ' out.txt || fail "pin --help"
expect_exit 0 "$qlsign" sign --help
grep -q 'qlsign pin' out.txt || fail "sign --help does not say where a token's PIN comes from"
expect_exit 2 "$qlsign" pin
expect_exit 2 "$qlsign" pin $anna $bernd --pin-file pin.txt
expect_exit 2 "$qlsign" pin $anna --pin 2468
grep -q 'never taken from the command line' err.txt || fail "pin --pin: $(cat err.txt)"

# New PINs on a terminal, with the platform's prompt: one too short is refused as soon as it is
# entered, two answers that differ are asked for again, and every prompt names the token.
on_terminal_dialog ' for "Typed Token"' "$qlsign provider add 'Typed Token' --token" \
  '12\n' '1357\n' '1358\n' '1357\n' '1357\n' '97531\n' '97531\n'
tr -d '\r' < terminal.txt > shown.txt
grep -q 'New PIN too short: at least 4 bytes; once more.' shown.txt ||
  fail "a short PIN on the terminal: $(cat shown.txt)"
grep -q 'the two New PINs differ; once more' shown.txt || fail "differing PINs: $(cat shown.txt)"
grep -q 'New PIN for "Typed Token" again: ' shown.txt || fail "the confirmation's wording"
grep -q 'New admin PIN for "Typed Token": ' shown.txt || fail "the admin PIN's wording"
printf '1357\n' > typed.txt
expect_exit 0 "$qlsign" provider set-pin "Typed Token" --pin-file typed.txt --new-pin-file pin.txt

# The demo's token step: the wrong PIN refused, the right one accepted, then its key signs.
expect_exit 0 "$qlsign" demo
grep -q '^pin, wrong PIN 0000 *refused' out.txt || fail "demo: the wrong PIN"
grep -q '^pin 1234 *accepted' out.txt || fail "demo: the right PIN"
grep -q '^sign (token key) .*PKCS #7 message' out.txt || fail "demo: signing with the token's key"

[ "$failures" -eq 0 ] && echo "qlsign pin: all checks passed"
exit "$failures"
