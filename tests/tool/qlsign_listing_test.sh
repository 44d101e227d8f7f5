#!/bin/sh
# The listing commands for scripts: --json parsed by Python's own JSON and UTF-8 decoders gives
# back every name exactly, whatever characters it holds; the plain lines stay one per entry.
#   qlsign_listing_test.sh QLSIGN
set -eu
qlsign=$1
pki=$(cd "$(dirname "$0")/../fixtures/pki" && pwd)
. "$(dirname "$0")/tool_test_lib.sh"
if ! python3 -c 'import json' 2>/dev/null; then
  echo "skipped: no python3 to parse the JSON with"
  exit 0
fi
# Runs the Python expression over the JSON in out.txt (as `rows`) and fails when it is false.
expect_json() {  # expression description
  python3 -c "import json, sys; rows = json.load(open('out.txt', encoding='utf-8'))
sys.exit(0 if ($1) else 1)" || fail "$2: $(cat out.txt)"
}

# An empty store lists nothing, as JSON too.
for command in "list" "store list" "containers"; do
  # shellcheck disable=SC2086
  expect_exit 0 "$qlsign" $command --json
  [ "$(cat out.txt)" = "[]" ] || fail "$command --json on an empty store: $(cat out.txt)"
done

# A signing certificate whose common name holds a tab, a line end, quotes, a backslash, a control
# character and text beyond ASCII; made by openssl, read back by Python.
printf 'Tab\there\nnext "quoted" back\\slash \001 J\303\274rgen \346\235\261\344\272\254' > name.txt
# openssl's -subj takes a backslash as an escape: it is doubled there.
subject=$(sed 's/\\/\\\\/g' name.txt)
openssl req -x509 -newkey rsa:2048 -nodes -keyout odd.key -utf8 -subj "/CN=$subject" \
  -addext keyUsage=digitalSignature -days 2 -out odd.pem 2>/dev/null
openssl x509 -in odd.pem -noout -serial | cut -d= -f2 > odd-serial.txt
odd=$(cat odd-serial.txt)
cp "$pki/pfx-password.txt" password.txt
expect_exit 0 "$qlsign" store import "$pki/brixholt-sign-anna.pfx" --password-file password.txt
expect_exit 0 "$qlsign" store add odd.pem "$pki/brixholt-ca.cer"

expect_exit 0 "$qlsign" list --json
expect_json "[r['serial'] for r in rows] == ['008F3A5C7E91B2D4F6', '$odd']" "list --json serials"
expect_json "rows[1]['common_name'] == open('name.txt', encoding='utf-8').read()" \
  "list --json keeps the odd name"
expect_json "sorted(rows[0]) == ['common_name', 'serial']" "list --json fields"
expect_exit 0 "$qlsign" list
[ "$(wc -l < out.txt)" -eq 2 ] || fail "a name broke a line of list: $(cat out.txt)"
grep -q "^$odd	Tab\\\\x09here\\\\x0Anext \"quoted\" back\\\\\\\\slash \\\\x01 J" out.txt ||
  fail "list escapes the odd name: $(cat out.txt)"

expect_exit 0 "$qlsign" store list --json
expect_json "[sorted(r) for r in rows] == [['common_name', 'container', 'issuer_common_name', \
'provider', 'serial', 'usage']] * 3" "store list --json fields"
expect_json "rows[0]['usage'] == 'signing' and rows[0]['container'].startswith('{') and \
rows[0]['provider'] == 'QLSign Software Cryptographic Provider'" "store list --json: Anna"
expect_json "[(r['container'], r['provider'], r['usage']) for r in rows if r['serial'] == '$odd'] \
== [(None, None, 'signing')]" "store list --json: the odd certificate"
expect_json "[r['issuer_common_name'] for r in rows if r['serial'] == '$odd'] \
== [open('name.txt', encoding='utf-8').read()]" "store list --json: the odd issuer"
expect_json "[r['usage'] for r in rows if r['serial'] == '1001'] == [None]" \
  "store list --json: a certificate of no usage class"
expect_exit 0 "$qlsign" store list
[ "$(wc -l < out.txt)" -eq 3 ] && [ "$(awk -F'\t' 'NF != 5' out.txt)" = "" ] ||
  fail "store list lines: $(cat out.txt)"

expect_exit 0 "$qlsign" containers --json
expect_json "len(rows) == 1 and rows[0]['opened'] and rows[0]['keys'] == \
[{'kind': 'exchange', 'certificate_serial': '008F3A5C7E91B2D4F6'}]" "containers --json"

# A token whose name holds a tab, a quote and a backslash.
token=$(printf 'Odd\t"Token"\\1')
printf '%s' "$token" > token.txt
printf '2468\n' > pin.txt
expect_exit 0 "$qlsign" provider add "$token" --token --pin-file pin.txt --admin-pin-file pin.txt
expect_exit 0 "$qlsign" provider list --json
expect_json "[r for r in rows if r['kind'] == 'token'] == [{'name': open('token.txt').read(), \
'type': 1, 'kind': 'token', 'state': 'ok', 'pin_tries_left': 5, 'admin_pin_tries_left': 5}]" \
  "provider list --json: the token"
expect_json "{'name': 'QLSign Software Cryptographic Provider', 'type': 1, 'kind': 'software', \
'state': 'ok', 'pin_tries_left': None, 'admin_pin_tries_left': None} in rows" \
  "provider list --json: software"
# A token whose record is damaged is listed last, by the lower-case name its folder keeps.
expect_exit 0 "$qlsign" provider add "Cut Short" --token --pin-file pin.txt --admin-pin-file pin.txt
truncate -s 40 "$QLSIGN_PLATFORM_DIR/providers/token-cut%0020short/token"
expect_exit 0 "$qlsign" provider list --json
expect_json "rows[-1] == {'name': 'cut short', 'type': None, 'kind': 'token', 'state': 'damaged', \
'pin_tries_left': None, 'admin_pin_tries_left': None} and \
[r['state'] for r in rows[:-1]] == ['ok'] * (len(rows) - 1)" "provider list --json: damaged"
expect_exit 0 "$qlsign" provider remove "Cut Short"
expect_exit 0 "$qlsign" provider list
grep -qxF "$(printf '1\tOdd\\x09"Token"\\\\1')" out.txt ||
  fail "provider list escapes the token's name: $(cat out.txt)"
expect_exit 0 "$qlsign" containers --provider "$token" --json
[ "$(cat out.txt)" = "[]" ] || fail "containers --json of an empty token: $(cat out.txt)"

# --json belongs to the listings only.
expect_exit 2 "$qlsign" store add --json odd.pem
expect_exit 2 "$qlsign" provider remove "$token" --json
expect_exit 2 "$qlsign" first --json

# The odd certificate's subject: as it is through a pipe, escaped on a terminal. Last, since the
# lookup makes the default container.
expect_exit 0 "$qlsign" subject "$odd"
grep -q "$(printf 'Tab\there')" out.txt || fail "subject through a pipe: $(cat out.txt)"
script -qec "$qlsign subject $odd" /dev/null > terminal.txt 2>&1 || :
grep -q 'Tab\\x09here' terminal.txt || fail "subject on a terminal: $(cat terminal.txt)"
tr -d '\r\n' < terminal.txt | grep -q "$(printf '[\001\t]')" &&
  fail "subject on a terminal shows control characters"

# Two issuers that gave the same serial number: the certificates the serial text names are shown
# with their issuers and warned of, and doctor reports it; one of them alone is no warning.
rm -rf "$QLSIGN_PLATFORM_DIR"
openssl req -x509 -newkey rsa:2048 -nodes -keyout other-ca.key -subj "/CN=Other Test CA" \
  -days 30 -out other-ca.pem 2>/dev/null
openssl req -new -newkey rsa:2048 -nodes -keyout other.key -subj "/CN=Anna Other" \
  -out other.csr 2>/dev/null
printf 'keyUsage=critical,digitalSignature\n' > usage.ext
serial=008F3A5C7E91B2D4F6
openssl x509 -req -in other.csr -CA other-ca.pem -CAkey other-ca.key -set_serial 0x$serial \
  -extfile usage.ext -days 30 -out other.pem 2>/dev/null
expect_exit 0 "$qlsign" store add "$pki/brixholt-sign-anna.pem"
for command in "list" "subject $serial" "doctor"; do
  # shellcheck disable=SC2086
  "$qlsign" $command >/dev/null 2>err.txt || :
  grep -q 'serial text' err.txt && fail "$command warns of one certificate: $(cat err.txt)"
done
expect_exit 0 "$qlsign" store add other.pem
sharing='"Anna Schmidt" issued by "Brixholt Test Root CA", "Anna Other" issued by "Other Test CA"'
for command in "list" "list --json" "subject $serial"; do
  # shellcheck disable=SC2086
  expect_exit 0 "$qlsign" $command
  grep -qF "qlsign: ${command%% *}: warning: 2 certificates have the serial text $serial: $sharing; every command acts on the first of them" \
    err.txt || fail "$command does not warn of the shared serial: $(cat err.txt)"
done
expect_exit 1 "$qlsign" doctor
grep -qF "problem: 2 certificates have the serial text $serial ($sharing)" out.txt ||
  fail "doctor does not report the shared serial: $(cat out.txt)"
grep -q "next: keep one: qlsign store remove $serial removes them all" out.txt ||
  fail "doctor's next step for a shared serial: $(cat out.txt)"

[ "$failures" -eq 0 ] && echo "qlsign listings: all checks passed"
exit "$failures"
