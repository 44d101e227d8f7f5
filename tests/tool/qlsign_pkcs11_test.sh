#!/bin/sh
# qlsign with PKCS #11 tokens: SoftHSM2 tokens filled by pkcs11-tool, and the tests' own module
# whose PIN state the test names. provider list shows the cards, --pin-file lets a script with no
# terminal sign, import onto and delete from a card, and doctor names a missing module, a module
# that fails, a blocked PIN and a card taken out.
#   qlsign_pkcs11_test.sh QLSIGN PIN_STATE_MODULE
set -eu
qlsign=$1
pin_state_module=$2
pki=$(cd "$(dirname "$0")/../fixtures/pki" && pwd)
softhsm=/usr/lib/softhsm/libsofthsm2.so
. "$(dirname "$0")/tool_test_lib.sh"

mkdir tokens
printf 'directories.tokendir = %s\nobjectstore.backend = file\n' "$work/tokens" > softhsm2.conf
export SOFTHSM2_CONF="$work/softhsm2.conf"
export QLSIGN_PKCS11_MODULES="$work/missing.so:$pin_state_module:$softhsm"
export QLSIGN_TEST_TOKEN_STATE=fine
tool() {  # token arguments...
  token=$1; shift
  pkcs11-tool --module "$softhsm" --token-label "$token" --login --pin 1234 "$@" >/dev/null 2>&1 ||
    fail "pkcs11-tool $*"
}
for token in "Office Card" "Spare Card"; do
  softhsm2-util --init-token --free --label "$token" --pin 1234 --so-pin 12345678 >/dev/null
done
openssl pkcs8 -topk8 -nocrypt -outform DER -in "$pki/brixholt-sign-anna.key" -out anna.p8
openssl pkey -pubout -outform DER -in "$pki/brixholt-sign-anna.key" -out anna.pub
for object in "anna.p8 privkey" "anna.pub pubkey" "$pki/brixholt-sign-anna.cer cert"; do
  set -- $object
  tool "Office Card" --write-object "$1" --type "$2" --id 01 --label anna
done
anna=008F3A5C7E91B2D4F6
juergen=2102
printf '1234\n' > pin.txt
printf '9999\n' > wrong.txt
cp "$pki/pfx-password.txt" password.txt
printf 'signed data' > data.txt
openssl x509 -inform DER -in "$pki/brixholt-sign-anna.cer" -pubkey -noout > anna-pub.pem

# The cards, each with its module, slot, serial and PIN state; the tests' card in its state.
expect_exit 0 "$qlsign" provider list --json
grep -q '"name": "Office Card", "type": 1, "kind": "pkcs11", "state": "ok", "module": "'"$softhsm"'", "slot": [0-9]*, "serial": "[0-9a-f]*", "pin": "ok", "pin_pad": false}' out.txt ||
  fail "provider list --json: $(cat out.txt)"
QLSIGN_TEST_TOKEN_STATE=final-try expect_exit 0 "$qlsign" provider list
grep -q "^1	PIN State Card	pkcs11	final-try$" out.txt || fail "provider list: $(cat out.txt)"

# Without a terminal a card's key signs only with --pin-file; a wrong PIN is the card's refusal.
expect_exit 1 "$qlsign" bare-sign $anna data.txt -o none.sig < /dev/null
expect_exit 1 "$qlsign" bare-sign $anna data.txt -o wrong.sig --pin-file wrong.txt < /dev/null
grep -q "PIN of the key of $anna was refused" err.txt || fail "wrong PIN: $(cat err.txt)"
expect_exit 0 "$qlsign" bare-sign $anna data.txt -o anna.sig --pin-file pin.txt < /dev/null
openssl dgst -sha1 -verify anna-pub.pem -signature anna.sig data.txt >/dev/null ||
  fail "the card's bare signature does not verify"
expect_exit 0 "$qlsign" sign $anna data.txt -o anna.p7 --pin-file pin.txt < /dev/null
openssl smime -verify -inform DER -noverify -in anna.p7 -out content.txt 2>/dev/null ||
  fail "the card's message does not verify"
cmp -s content.txt data.txt || fail "the card's message holds other content"
expect_exit 2 "$qlsign" bare-sign $anna data.txt -o x.sig --pin-file missing-file.txt

# Onto the card and off it again, with its PIN from a file.
expect_exit 1 "$qlsign" import-pfx "$pki/osmk-sign-juergen.pfx" --provider "Spare Card" \
  --password-file password.txt < /dev/null
expect_exit 0 "$qlsign" import-pfx "$pki/osmk-sign-juergen.pfx" --provider "Spare Card" \
  --password-file password.txt --pin-file pin.txt < /dev/null
pkcs11-tool --module "$softhsm" --token-label "Spare Card" --login --pin 1234 --list-objects \
  > objects.txt 2>&1
[ "$(grep -c 'Private Key Object' objects.txt)" = 1 ] || fail "import: $(cat objects.txt)"
[ "$(grep -c 'Certificate Object' objects.txt)" = 1 ] || fail "import: $(cat objects.txt)"
expect_exit 0 "$qlsign" delete-containers $juergen --provider "Spare Card" --pin-file pin.txt \
  < /dev/null
pkcs11-tool --module "$softhsm" --token-label "Spare Card" --login --pin 1234 --list-objects \
  > objects.txt 2>&1
! grep -q 'Object;' objects.txt || fail "delete-containers left: $(cat objects.txt)"
expect_exit 0 "$qlsign" store import "$pki/osmk-sign-juergen.pfx" --provider "Spare Card" \
  --password-file password.txt --pin-file pin.txt < /dev/null
# In the store file and on the card: the personal store shows it once.
expect_exit 0 "$qlsign" store list
[ "$(grep -c "^$juergen\b" out.txt)" = 1 ] || fail "store list after store import: $(cat out.txt)"
expect_exit 2 "$qlsign" store import "$pki/osmk-sign-juergen.pfx" --password-file password.txt \
  --pin-file pin.txt

# doctor: the missing module, the blocked card, then a module that fails and a card taken out
# whose keys the store's certificates name.
QLSIGN_TEST_TOKEN_STATE=locked expect_exit 1 "$qlsign" doctor
grep -q "problem: the PKCS #11 module \"$work/missing.so\" is missing" out.txt ||
  fail "doctor, missing module: $(cat out.txt)"
grep -q 'problem: the PIN of the card "PIN State Card" is blocked (SCARD_W_CHV_BLOCKED' out.txt ||
  fail "doctor, blocked PIN: $(cat out.txt)"
grep -q 'provider: "Office Card", type 1, PKCS #11 token of .*: PIN ok' out.txt ||
  fail "doctor, card: $(cat out.txt)"
rm -rf "$(grep -l 'Spare Card' tokens/*/token.object | xargs dirname)"
QLSIGN_TEST_TOKEN_STATE=broken expect_exit 1 "$qlsign" doctor
grep -q "problem: the PKCS #11 module \"$pin_state_module\" failed to load or initialise" out.txt ||
  fail "doctor, failing module: $(cat out.txt)"
grep -q '^provider: "Spare Card" is not there, named by the keys of 1 certificates' out.txt ||
  fail "doctor, card taken out: $(cat out.txt)"

[ "$failures" -eq 0 ]
