#!/bin/sh
# qlsign doctor: the platform's health, and for each way a certificate cannot sign the reason
# with the platform's own code, each made in a platform folder of this test's own. The verdict
# agrees with what qlsign sign then does.
#   qlsign_doctor_test.sh QLSIGN
set -eu
qlsign=$1
pki=$(cd "$(dirname "$0")/../fixtures/pki" && pwd)
. "$(dirname "$0")/tool_test_lib.sh"
software="QLSign Software Cryptographic Provider"
cp "$pki/pfx-password.txt" password.txt
printf '2468\n' > pin.txt
printf '0000\n' > wrong.txt
printf 'data to sign' > data.txt
import() {  # name [provider]
  expect_exit 0 "$qlsign" store import "$pki/$1.pfx" --password-file password.txt \
    ${2:+--provider "$2"}
}
# The verdict line for SERIAL is "cannot sign: ..." with CODE and the next step's words.
expect_verdict_line() {  # serial code words
  expect_exit 1 "$qlsign" doctor "$1"
  verdict=$(tail -n 1 out.txt)
  case $verdict in
    "cannot sign: "*"($2)"*"; next: "*"$3"*) ;;
    *) fail "doctor $1: '$verdict', expected the code $2 and '$3'" ;;
  esac
}
# ... and signing through the library fails too.
expect_cannot_sign() {  # serial code words
  expect_verdict_line "$@"
  expect_exit 1 "$qlsign" sign "$1" data.txt -o never.p7
}

# A platform folder not made yet is healthy: the first change makes it.
expect_exit 0 "$qlsign" doctor
grep -q '^platform folder: .* not made yet' out.txt || fail "doctor before the folder: $(cat out.txt)"
[ "$(tail -n 1 out.txt)" = healthy ] || fail "a fresh platform is not healthy: $(cat out.txt)"
[ ! -e "$QLSIGN_PLATFORM_DIR" ] || fail "doctor made the platform folder"

anna=008F3A5C7E91B2D4F6
bernd=1F2E3D4C5B6A79880102030405060708
hanna=3101
otto=7E5D3C1B0A99887766554433221100FFEEDDCCBB
juergen=2102
clara=1102
greta=2A2A
# No key provider info, but a container holds the key: the platform finds it by the public key.
# First of all: the library's import into the software provider takes its default container,
# which the first lookup or signing call makes.
expect_exit 0 "$qlsign" import-pfx "$pki/brixholt-sign-cjk.pfx" --provider "$software" \
  --password-file password.txt
expect_exit 0 "$qlsign" store add "$pki/brixholt-sign-cjk.cer"
expect_exit 0 "$qlsign" doctor 1109
[ "$(tail -n 1 out.txt)" = "can sign" ] && grep -q '^key provider info: none;' out.txt ||
  fail "doctor on a key found by its public key: $(cat out.txt)"
expect_exit 0 "$qlsign" sign 1109 data.txt -o cjk.p7

import brixholt-sign-anna
expect_exit 0 "$qlsign" store add "$pki/osmk-sign-greta.cer" "$pki/brixholt-ca.cer"

# Can sign: a software key, checked by a trial signature.
expect_exit 0 "$qlsign" doctor $anna
[ "$(tail -n 1 out.txt)" = "can sign" ] || fail "doctor anna: $(cat out.txt)"
grep -q '^certificate: "Anna Schmidt", issued by "Brixholt Test Root CA"$' out.txt ||
  fail "doctor names the certificate: $(cat out.txt)"
expect_exit 0 "$qlsign" sign $anna data.txt -o anna.p7

# Not in the store; a serial typed in lowercase is pointed at its uppercase form.
expect_cannot_sign 2A2B "CRYPT_E_NOT_FOUND 0x80092004" "qlsign store list"
expect_cannot_sign 008f3a5c7e91b2d4f6 "CRYPT_E_NOT_FOUND 0x80092004" "qlsign doctor $anna"
# In the store without a key anywhere.
expect_cannot_sign $greta "CRYPT_E_NO_KEY_PROPERTY 0x8009200B" "qlsign store import"

# The provider named by the key provider info is gone.
expect_exit 0 "$qlsign" provider add "Gone" --token --pin-file pin.txt --admin-pin-file pin.txt
import brixholt-nonrep-clara "Gone"
expect_exit 0 "$qlsign" provider remove "Gone"
expect_cannot_sign $clara "NTE_KEYSET_NOT_DEF 0x80090019" "qlsign provider list"

# The container is deleted, or its file damaged.
import langwort-sign-hanna
expect_exit 0 "$qlsign" delete-containers $hanna --provider "$software"
expect_cannot_sign $hanna "NTE_BAD_KEYSET 0x80090016" "qlsign store import"
import osmk-sign-otto
otto_file=$(grep -l 'Otto Brenner' "$QLSIGN_PLATFORM_DIR"/providers/software/containers/*.container)
printf 'X' | dd of="$otto_file" bs=1 seek=20 conv=notrunc 2>/dev/null
expect_verdict_line $otto "NTE_BAD_KEYSET 0x80090016" "qlsign store import"
grep -q 'damaged' out.txt || fail "doctor on a damaged container: $(cat out.txt)"
expect_exit 1 "$qlsign" sign $otto data.txt -o never.p7

# A container that holds another certificate's key: the trial signature does not verify. Made by
# giving Anna's container file Bernd's key (his file under her container's name, checksum anew).
import brixholt-both-bernd
if python3 -c 'import hashlib' 2>/dev/null; then
  expect_exit 0 "$qlsign" store import "$pki/brixholt-sign-comma.pfx" --password-file password.txt
  comma=1104
  folder="$QLSIGN_PLATFORM_DIR/providers/software/containers"
  comma_container=$("$qlsign" store list | awk -F'\t' -v s=$comma '$1 == s { print $5 }')
  bernd_container=$("$qlsign" store list | awk -F'\t' -v s=$bernd '$1 == s { print $5 }')
  python3 - "$folder" "$bernd_container" "$comma_container" <<'PY'
import hashlib, struct, sys, urllib.parse
folder, source, target = sys.argv[1:]
def path(name):  # the platform's file name: '%' and four hex digits for every other character
    return folder + "/" + "".join(c if c.isalnum() or c in "-_" else "%%%04X" % ord(c)
                                  for c in name) + ".container"
body = open(path(source), "rb").read()[:-20]
magic, version, length = struct.unpack_from("<4sII", body)
assert magic == b"QLKC" and version == 1, "an unknown container format"
name = target.encode("utf-16-le")
body = body[:8] + struct.pack("<I", len(name)) + name + body[12 + length:]
open(path(target), "wb").write(body + hashlib.sha1(body).digest())
PY
  expect_verdict_line $comma "NTE_BAD_SIGNATURE 0x80090006" "qlsign store import"
  # The library signs with whatever key the container has: the message it makes does not verify.
  expect_exit 0 "$qlsign" sign $comma data.txt -o comma.p7
  expect_exit 1 "$qlsign" verify comma.p7 --data data.txt
else
  echo "skipped: a container with another certificate's key (no python3 to make one)"
fi

# A token's key: it can sign once the PIN is given; with the PIN blocked it cannot, until the
# admin PIN unblocks it.
expect_exit 0 "$qlsign" provider add "Office Token" --token --pin-file pin.txt \
  --admin-pin-file pin.txt
import osmk-sign-juergen "Office Token"
expect_exit 0 "$qlsign" doctor $juergen
grep -q '^can sign with the PIN of the token "Office Token"' out.txt ||
  fail "doctor on a token's key: $(cat out.txt)"
for _ in 1 2 3 4 5; do
  expect_exit 1 "$qlsign" provider set-pin "Office Token" --pin-file wrong.txt --new-pin-file pin.txt
done
expect_cannot_sign $juergen "SCARD_W_CHV_BLOCKED 0x8010006C" "qlsign provider unblock \"Office Token\""

# The health check: the blocked PIN is a problem; so are permissions others could use and a store
# that does not read.
expect_exit 1 "$qlsign" doctor
grep -q '^problem: the PIN of the token "Office Token" is blocked (SCARD_W_CHV_BLOCKED 0x8010006C); next: qlsign provider unblock "Office Token"$' out.txt ||
  fail "doctor on a blocked token: $(cat out.txt)"
expect_exit 0 "$qlsign" provider unblock "Office Token" --admin-pin-file pin.txt --new-pin-file pin.txt
expect_exit 0 "$qlsign" doctor $juergen
expect_exit 0 "$qlsign" doctor
[ "$(tail -n 1 out.txt)" = healthy ] || fail "doctor after the unblock: $(cat out.txt)"
signing=$("$qlsign" count)
grep -q "^personal store: $("$qlsign" store list | wc -l) certificates, $signing for signing" out.txt ||
  fail "doctor's counts: $(cat out.txt)"
grep -q '^provider: "Office Token", type 1, token: PIN 5 tries left' out.txt ||
  fail "doctor's providers: $(cat out.txt)"
# The platform folder reached through a link, which the platform follows there: still healthy.
ln -s "$QLSIGN_PLATFORM_DIR" platform-link
QLSIGN_PLATFORM_DIR=$work/platform-link
expect_exit 0 "$qlsign" doctor
[ "$(tail -n 1 out.txt)" = healthy ] || fail "doctor through a link: $(cat out.txt)"
expect_exit 0 "$qlsign" doctor $juergen
QLSIGN_PLATFORM_DIR=$work/platform

chmod 755 "$QLSIGN_PLATFORM_DIR"
chmod 644 "$QLSIGN_PLATFORM_DIR/stores/MY.store"
expect_exit 1 "$qlsign" doctor
grep -q "^problem: $QLSIGN_PLATFORM_DIR has mode 0755: .*; next: chmod -R go-rwx" out.txt ||
  fail "doctor on an open folder: $(cat out.txt)"
grep -q "^problem: $QLSIGN_PLATFORM_DIR/stores/MY.store has mode 0644" out.txt ||
  fail "doctor on an open store file: $(cat out.txt)"
chmod 700 "$QLSIGN_PLATFORM_DIR"
chmod 600 "$QLSIGN_PLATFORM_DIR/stores/MY.store"
# A key container open to others is refused by the platform: doctor SERIAL gives doctor's advice
# (chmod), not a re-import that would leave the mode as it is.
find "$QLSIGN_PLATFORM_DIR/providers" -name '*.container' -exec chmod 644 {} +
expect_cannot_sign $juergen "ERROR_ACCESS_DENIED 0x00000005" "chmod -R go-rwx $QLSIGN_PLATFORM_DIR"
expect_exit 1 "$qlsign" doctor
grep -q "has mode 0644: .*; next: chmod -R go-rwx $QLSIGN_PLATFORM_DIR" out.txt ||
  fail "doctor on an open container: $(cat out.txt)"
find "$QLSIGN_PLATFORM_DIR/providers" -name '*.container' -exec chmod 600 {} +
expect_exit 0 "$qlsign" doctor $juergen
cp "$QLSIGN_PLATFORM_DIR/stores/MY.store" store.bak
printf 'not a store' > "$QLSIGN_PLATFORM_DIR/stores/MY.store"
expect_exit 1 "$qlsign" doctor
grep -q "^problem: the personal store does not open (.*0x[0-9A-F]\{8\}); next: move $QLSIGN_PLATFORM_DIR/stores/MY.store away" out.txt ||
  fail "doctor on a damaged store: $(cat out.txt)"
expect_exit 1 "$qlsign" doctor $anna
cp store.bak "$QLSIGN_PLATFORM_DIR/stores/MY.store"

# A link where the store's lock file belongs and a FIFO where a container file belongs: doctor
# names what they are (not a mode), and a change of the store says why it failed.
store_dir=$QLSIGN_PLATFORM_DIR/stores
mv "$store_dir/MY.lock" lock.bak
ln -s /tmp "$store_dir/MY.lock"
expect_exit 1 "$qlsign" store add "$pki/osmk-ca.cer"
grep -q 'refused a file or folder of the store' err.txt ||
  fail "store add with a link for a lock: $(cat err.txt)"
expect_exit 1 "$qlsign" doctor
grep -q "^problem: $store_dir/MY.lock is a symbolic link, .* (ERROR_ACCESS_DENIED 0x00000005); next: remove it: rm $store_dir/MY.lock" out.txt ||
  fail "doctor on a link for a lock: $(cat out.txt)"
grep -q "MY.lock has mode" out.txt && fail "doctor calls a link a mode: $(cat out.txt)"
rm "$store_dir/MY.lock"
mv lock.bak "$store_dir/MY.lock"
container_dir=$QLSIGN_PLATFORM_DIR/providers/software/containers
mkfifo "$container_dir/fifo.container"
expect_exit 1 "$qlsign" doctor
grep -q "^problem: $container_dir/fifo.container is a FIFO" out.txt ||
  fail "doctor on a FIFO: $(cat out.txt)"
rm "$container_dir/fifo.container"

# A token whose record is cut short or has a byte flipped is there, damaged: provider list marks
# it, doctor says so (not that the provider is absent) with the way out, and removing it mends
# the platform.
quote=1105
token_record="$QLSIGN_PLATFORM_DIR/providers/token-broken%0020token/token"
for damage in cut flipped; do
  expect_exit 0 "$qlsign" provider add "Broken Token" --token --pin-file pin.txt \
    --admin-pin-file pin.txt
  import brixholt-sign-quote "Broken Token"
  size=$(wc -c < "$token_record")
  if [ $damage = cut ]; then
    truncate -s $((size - 9)) "$token_record"
  else
    at=$((size / 2))
    byte=$(od -An -tu1 -j $at -N1 "$token_record" | tr -d ' ')
    printf "\\$(printf %03o $((byte ^ 4)))" |
      dd of="$token_record" bs=1 seek=$at conv=notrunc 2>/dev/null
  fi
  expect_exit 0 "$qlsign" provider list
  grep -qxF -- "$(printf -- '-\tbroken token\tdamaged')" out.txt ||
    fail "provider list with a $damage record: $(cat out.txt)"
  expect_verdict_line $quote "NTE_KEYSET_ENTRY_BAD 0x8009001A" \
    "restore its folder under providers/ of the platform folder from a backup, or remove the provider with its keys (qlsign provider remove \"Broken Token\")"
  grep -q 'record of the provider "Broken Token" is damaged' out.txt ||
    fail "doctor $quote with a $damage record: $(cat out.txt)"
  grep -q 'absent' out.txt && fail "doctor calls a $damage record absent: $(cat out.txt)"
  expect_exit 1 "$qlsign" sign $quote data.txt -o never.p7
  expect_exit 1 "$qlsign" doctor
  grep -q '^problem: the record of the token provider "broken token" is damaged (NTE_KEYSET_ENTRY_BAD 0x8009001A); next: restore' out.txt ||
    fail "doctor with a $damage record: $(cat out.txt)"
  expect_exit 1 "$qlsign" provider set-pin "Broken Token" --pin-file pin.txt --new-pin-file pin.txt
  grep -q "record is damaged" err.txt || fail "set-pin on a $damage record: $(cat err.txt)"
  expect_exit 0 "$qlsign" provider remove "broken token"
  expect_exit 0 "$qlsign" provider list
  grep -q 'broken token' out.txt && fail "a removed $damage token is listed: $(cat out.txt)"
  expect_cannot_sign $quote "NTE_KEYSET_NOT_DEF 0x80090019" "qlsign provider list"
  expect_exit 0 "$qlsign" store remove $quote
done

# A certificate removed from the store leaves its key container: doctor lists it, and only it.
expect_exit 0 "$qlsign" doctor
grep -q '^key container no certificate points at' out.txt &&
  fail "doctor lists a container a certificate points at: $(cat out.txt)"
expect_exit 0 "$qlsign" store remove $anna
expect_exit 0 "$qlsign" doctor
[ "$(grep -c '^key container no certificate points at: .* of "'"$software"'", 1 key kept with a certificate not in the store$' out.txt)" -eq 1 ] ||
  fail "doctor after store remove: $(cat out.txt)"
[ "$(tail -n 1 out.txt)" = healthy ] || fail "a caller's own container is a problem: $(cat out.txt)"

expect_exit 2 "$qlsign" doctor $anna $bernd
expect_exit 2 "$qlsign" doctor --fix

[ "$failures" -eq 0 ] && echo "qlsign doctor: all checks passed"
exit "$failures"
