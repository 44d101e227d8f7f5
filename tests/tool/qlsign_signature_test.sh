#!/bin/sh
# The certificate and signature commands against OpenSSL's command line: lookups, PKCS #7
# messages and bare signatures both ways, verdicts and exit codes.
#   qlsign_signature_test.sh QLSIGN
set -eu
qlsign=$1
pki=$(cd "$(dirname "$0")/../fixtures/pki" && pwd)
. "$(dirname "$0")/tool_test_lib.sh"
# Flips the byte at OFFSET of FILE (XOR 0x01).
flip_byte() {  # file offset
  byte=$(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' ')
  printf "\\$(printf '%03o' $((byte ^ 1)))" |
    dd of="$1" bs=1 seek="$2" conv=notrunc 2>/dev/null
}

# Anna's signing key in the software provider with her certificate; her exchange certificate
# and a signing certificate without a key beside it.
anna=008F3A5C7E91B2D4F6
subject="C=DE, O=Brixholt Trust, CN=Anna Schmidt"
cp "$pki/pfx-password.txt" password.txt
expect_exit 0 "$qlsign" store import "$pki/brixholt-sign-anna.pfx" --password-file password.txt
expect_exit 0 "$qlsign" store add "$pki/brixholt-xchg-anna.cer" "$pki/osmk-sign-greta.cer"

# Lookups: the store's own bytes come back.
expect_exit 0 "$qlsign" cert $anna -o anna.cer
cmp -s anna.cer "$pki/brixholt-sign-anna.cer" || fail "cert -o"
"$qlsign" cert $anna > piped.cer && cmp -s piped.cer anna.cer || fail "cert to a pipe"
[ "$("$qlsign" subject $anna)" = "$subject" ] || fail "subject"
expect_exit 0 "$qlsign" exchange-cert "$subject" --output xchg.cer
cmp -s xchg.cer "$pki/brixholt-xchg-anna.cer" || fail "exchange-cert"
expect_exit 1 "$qlsign" cert 008f3a5c7e91b2d4f6
grep -q 'no certificate in the personal store has the serial text' err.txt || fail "cert message"
expect_exit 1 "$qlsign" subject 8F3A5C7E91B2D4F6
expect_exit 1 "$qlsign" exchange-cert "C=DE, O=OSMK, CN=Greta Hoffmann"
expect_exit 1 "$qlsign" exchange-cert "C=DE, O=Brixholt Trust, CN=anna schmidt"
expect_exit 2 "$qlsign" cert
expect_exit 2 "$qlsign" subject $anna extra
# Binary output never lands on a terminal (a pseudo-terminal here); PEM does.
status=0
script -qec "$qlsign cert $anna" /dev/null > terminal.txt 2>&1 || status=$?
[ "$status" -eq 2 ] && grep -q 'refusing to write binary output to a terminal' terminal.txt ||
  fail "cert onto a terminal exited $status: $(cat terminal.txt)"
printf 'Pay Bob 100 EUR.' > text.txt
status=0
script -qec "$qlsign sign $anna text.txt --pem" /dev/null > terminal.txt 2>&1 || status=$?
[ "$status" -eq 0 ] && grep -q 'BEGIN PKCS7' terminal.txt || fail "sign --pem onto a terminal"

# PKCS #7: ours verify with ours and with openssl, whose content is the data.
printf 'Pay Bob 900 EUR.' > changed.txt
head -c 3000000 /dev/urandom > large.bin
: > empty.txt
for data in text.txt large.bin; do
  expect_exit 0 "$qlsign" sign $anna "$data" -o "$data.p7"
  expect_exit 0 "$qlsign" verify "$data.p7" --data "$data"
  grep -q '^valid: ' out.txt || fail "verdict for $data: $(cat out.txt)"
  openssl smime -verify -inform DER -noverify -binary -in "$data.p7" -out content.bin 2>/dev/null ||
    fail "openssl smime -verify of our message over $data"
  cmp -s content.bin "$data" || fail "openssl's content of our message over $data"
  openssl cms -verify -inform DER -noverify -binary -in "$data.p7" -out content.bin 2>/dev/null &&
    cmp -s content.bin "$data" || fail "openssl cms -verify of our message over $data"
done
expect_exit 1 "$qlsign" verify text.txt.p7 --data changed.txt
grep -q '^INVALID: ' out.txt || fail "verdict for changed data: $(cat out.txt)"
head -c 15 text.txt > prefix.txt
expect_exit 1 "$qlsign" verify text.txt.p7 --data prefix.txt
expect_exit 1 "$qlsign" verify text.txt.p7 --data empty.txt
"$qlsign" sign $anna < text.txt > stdin.p7 || fail "sign from standard input"
"$qlsign" verify - --data text.txt < stdin.p7 > /dev/null || fail "verify from standard input"
expect_exit 0 "$qlsign" sign $anna text.txt --pem -o text.pem
head -n 1 text.pem | grep -q '^-----BEGIN PKCS7-----$' || fail "sign --pem"
openssl smime -verify -inform PEM -noverify -binary -in text.pem -out content.bin 2>/dev/null &&
  cmp -s content.bin text.txt || fail "openssl smime -verify of our PEM message"
expect_exit 0 "$qlsign" verify text.pem --data text.txt
# A DER message whose signed content is itself PEM text is still read as DER.
expect_exit 0 "$qlsign" sign $anna text.pem -o pem-inside.p7
expect_exit 0 "$qlsign" verify pem-inside.p7 --data text.pem
# A byte flipped in the content or in the signature value (the message's last bytes), and a
# truncated message, are invalid.
content_at=$(grep -obUa 'Pay Bob 100' text.txt.p7 | head -n 1 | cut -d: -f1)
cp text.txt.p7 flipped-content.p7 && flip_byte flipped-content.p7 $((content_at + 4))
cp text.txt.p7 flipped-signature.p7 && flip_byte flipped-signature.p7 $(($(wc -c < text.txt.p7) - 1))
head -c $(($(wc -c < text.txt.p7) - 20)) text.txt.p7 > truncated.p7
for broken in flipped-content.p7 flipped-signature.p7 truncated.p7; do
  expect_exit 1 "$qlsign" verify $broken --data text.txt
done
# The verdict says which: a signature changed after signing, bytes that are no signed message
# (the data given in the message's place), or a content other than the data.
grep -q "^INVALID: truncated.p7 is no PKCS #7 signed message (CRYPT_E_" out.txt ||
  fail "verdict for a truncated message: $(cat out.txt)"
expect_exit 1 "$qlsign" verify flipped-signature.p7 --data text.txt
grep -q "^INVALID: flipped-signature.p7's signature does not verify (NTE_BAD_SIGNATURE" out.txt ||
  fail "verdict for a changed signature: $(cat out.txt)"
expect_exit 1 "$qlsign" verify text.txt --data text.txt
grep -q "^INVALID: text.txt is no PKCS #7 signed message (CRYPT_E_.*); check that it is" out.txt ||
  fail "verdict for the data as the message: $(cat out.txt)"
expect_exit 1 "$qlsign" verify text.txt.p7 --data changed.txt
[ "$(cat out.txt)" = "INVALID: text.txt.p7's content is not changed.txt" ] ||
  fail "verdict for other data: $(cat out.txt)"

# PKCS #7 from openssl, by a signer that is in no store, DER and PEM, verify with ours.
openssl smime -sign -md sha1 -nodetach -noattr -binary -signer "$pki/brixholt-sign-felix.pem" \
  -inkey "$pki/brixholt-sign-felix.key" -in text.txt -outform DER -out theirs.p7
expect_exit 0 "$qlsign" verify theirs.p7 --data text.txt
expect_exit 1 "$qlsign" verify theirs.p7 --data changed.txt
openssl smime -sign -md sha1 -nodetach -noattr -binary -signer "$pki/brixholt-sign-felix.pem" \
  -inkey "$pki/brixholt-sign-felix.key" -in large.bin -outform PEM -out theirs.pem
expect_exit 0 "$qlsign" verify theirs.pem --data large.bin

# Bare signatures: RSASSA-PKCS1-v1_5 is deterministic, so ours equal openssl's byte for byte.
expect_exit 0 "$qlsign" bare-sign $anna text.txt -o ours.sig
[ "$(wc -c < ours.sig)" -eq 256 ] || fail "bare signature length"
openssl dgst -sha1 -sign "$pki/brixholt-sign-anna.key" -out theirs.sig text.txt
cmp -s ours.sig theirs.sig || fail "bare signature differs from openssl dgst -sha1 -sign"
openssl x509 -in "$pki/brixholt-sign-anna.pem" -pubkey -noout > anna-public.pem
openssl dgst -sha1 -verify anna-public.pem -signature ours.sig text.txt > /dev/null ||
  fail "openssl dgst -sha1 -verify of our bare signature"
"$qlsign" bare-sign $anna < large.bin > large.sig || fail "bare-sign from standard input"
openssl dgst -sha1 -verify anna-public.pem -signature large.sig large.bin > /dev/null ||
  fail "openssl dgst -sha1 -verify of our bare signature over large.bin"
for certificate in anna.cer "$pki/brixholt-sign-anna.pem"; do
  expect_exit 0 "$qlsign" bare-verify --cert "$certificate" --signature ours.sig text.txt
  grep -q '^valid: ' out.txt || fail "bare-verify verdict: $(cat out.txt)"
done
"$qlsign" bare-verify --cert anna.cer --signature ours.sig < text.txt > /dev/null ||
  fail "bare-verify from standard input"
expect_exit 1 "$qlsign" bare-verify --cert anna.cer --signature ours.sig changed.txt
grep -q '^INVALID: ' out.txt || fail "bare-verify verdict for changed data: $(cat out.txt)"
expect_exit 1 "$qlsign" bare-verify --cert xchg.cer --signature ours.sig text.txt
cp ours.sig flipped.sig && flip_byte flipped.sig 100
expect_exit 1 "$qlsign" bare-verify --cert anna.cer --signature flipped.sig text.txt
openssl dgst -sha1 -sign "$pki/brixholt-sign-felix.key" -out felix.sig large.bin
expect_exit 0 "$qlsign" bare-verify --cert "$pki/brixholt-sign-felix.cer" --signature felix.sig \
  large.bin
status=0
script -qec "$qlsign bare-sign $anna text.txt" /dev/null > terminal.txt 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "bare-sign onto a terminal exited $status"

# Serials that name no certificate, and a certificate without a key, cannot sign.
for command in sign bare-sign; do
  expect_exit 1 "$qlsign" $command 2A2B text.txt -o never.bin
  grep -q 'no certificate in the personal store has the serial text 2A2B' err.txt ||
    fail "$command with an unknown serial: $(cat err.txt)"
  expect_exit 1 "$qlsign" $command 2A2A text.txt -o never.bin
  grep -q 'has no private key' err.txt || fail "$command without a key: $(cat err.txt)"
done
[ ! -e never.bin ] || fail "a failed signing call left an output file"

# Files that cannot be read are usage errors (2), named in the message.
expect_exit 2 "$qlsign" sign $anna missing.txt -o never.bin
grep -q 'cannot read missing.txt: No such file or directory' err.txt ||
  fail "sign with a missing file: $(cat err.txt)"
mkdir folder
expect_exit 2 "$qlsign" bare-sign $anna folder -o never.bin
grep -q 'cannot read folder' err.txt || fail "bare-sign of a folder: $(cat err.txt)"
expect_exit 2 "$qlsign" verify missing.p7 --data text.txt
expect_exit 2 "$qlsign" verify text.txt.p7 --data missing.txt
expect_exit 2 "$qlsign" bare-verify --cert missing.cer --signature ours.sig text.txt
expect_exit 2 "$qlsign" bare-verify --cert anna.cer --signature missing.sig text.txt
expect_exit 2 "$qlsign" bare-verify --cert anna.cer --signature ours.sig missing.txt
expect_exit 2 "$qlsign" sign $anna text.txt -o "$work/no-such-folder/out.p7"
grep -q 'cannot write' err.txt || fail "sign into a missing folder: $(cat err.txt)"
# Usage.
expect_exit 2 "$qlsign" verify text.txt.p7
expect_exit 2 "$qlsign" verify - --data -
expect_exit 2 "$qlsign" sign
expect_exit 2 "$qlsign" sign $anna text.txt extra.txt
expect_exit 2 "$qlsign" bare-verify --signature ours.sig text.txt
expect_exit 2 "$qlsign" sign $anna text.txt --armor
for command in cert subject exchange-cert sign verify bare-sign bare-verify; do
  expect_exit 0 "$qlsign" $command --help
  grep -q "usage: qlsign $command" out.txt || fail "$command --help"
done

[ "$failures" -eq 0 ] && echo "qlsign certificate and signature commands: all checks passed"
exit "$failures"
