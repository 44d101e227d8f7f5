#!/bin/sh
# The command line against OpenSSL's: digests, ciphertexts both ways, exit codes and messages.
#   qlsign_cli_test.sh QLSIGN
set -eu
qlsign=$1
. "$(dirname "$0")/tool_test_lib.sh"

printf 'The quick brown fox jumps over the lazy dog' > fox.txt
head -c 100000 /dev/urandom > random.bin

for file in fox.txt random.bin; do
  expected=$(openssl md5 -r "$file" | cut -d' ' -f1)
  [ "$("$qlsign" md5 "$file")" = "$expected" ] || fail "md5 $file"
  [ "$("$qlsign" md5 < "$file")" = "$expected" ] || fail "md5 from standard input"
done

for cipher in des aes; do
  case $cipher in
    des) openssl_cipher="-des-cbc -provider legacy -provider default" iv=0000000000000000 ;;
    aes) openssl_cipher=-aes-128-cbc iv=00000000000000000000000000000000 ;;
  esac
  "$qlsign" genkey $cipher > key.hex || fail "genkey $cipher"
  key=$(cat key.hex)
  "$qlsign" encrypt --cipher $cipher --key-file key.hex random.bin ours.bin ||
    fail "encrypt $cipher"
  # shellcheck disable=SC2086
  openssl enc -e $openssl_cipher -K "$key" -iv $iv -in random.bin -out theirs.bin
  cmp -s ours.bin theirs.bin || fail "$cipher ciphertext differs from openssl enc"
  "$qlsign" decrypt --cipher $cipher --key-file key.hex < theirs.bin > back.bin ||
    fail "decrypt $cipher"
  cmp -s back.bin random.bin || fail "$cipher round trip"

  head -c 7 theirs.bin > truncated.bin
  expect_exit 1 "$qlsign" decrypt --cipher $cipher --key-file key.hex truncated.bin
  grep -q 'qlsign: decrypt: bad key or damaged ciphertext' err.txt || fail "decrypt message"
done

expect_exit 2 "$qlsign" encrypt --cipher rot13 --key-file key.hex fox.txt
expect_exit 2 "$qlsign" encrypt --cipher aes fox.txt
printf 'zz' > bad.hex
expect_exit 2 "$qlsign" encrypt --cipher aes --key-file bad.hex fox.txt
expect_exit 2 "$qlsign" nonsense
grep -q 'did you mean' err.txt && fail "a suggestion for a word near no command"
expect_exit 2 "$qlsign" lsit
grep -q '^qlsign: unknown command lsit (did you mean list?)$' err.txt || fail "near-miss command"
[ "$(wc -l < err.txt)" -eq 2 ] || fail "an unknown command prints the whole help"
expect_exit 2 "$qlsign" store improt
grep -q 'unknown action improt (did you mean import?)' err.txt || fail "near-miss store action"

# Options as GNU tools take them: --opt=value, -oFILE, abbreviations, "--" before an operand
# that begins with '-'.
cp fox.txt ./-fox.txt
"$qlsign" encrypt --cipher=aes --key=key.hex --output=eq.bin fox.txt || fail "--opt=value"
"$qlsign" encrypt --ciph aes --key-file key.hex -oshort.bin fox.txt || fail "-oFILE"
"$qlsign" encrypt --cipher aes --key-file key.hex -o dashed.bin -- -fox.txt || fail "--"
{ cmp -s eq.bin short.bin && cmp -s eq.bin dashed.bin; } || fail "the forms give other ciphertexts"
"$qlsign" encrypt --cipher=aes --k key.hex fox.txt > k.bin || fail "--k: the only option it begins"
cmp -s eq.bin k.bin || fail "--k is not --key-file"
expect_exit 2 "$qlsign" md5 --output=x fox.txt
grep -q 'unknown option --output' err.txt || fail "md5 --output"
# An output that cannot be written says why.
mkdir -p folder
expect_exit 2 "$qlsign" encrypt --cipher aes --key-file key.hex -o folder fox.txt
grep -q '^qlsign: encrypt: cannot write folder: Is a directory$' err.txt ||
  fail "-o FOLDER: $(cat err.txt)"
if [ -w /dev/full ]; then
  expect_exit 2 "$qlsign" encrypt --cipher aes --key-file key.hex -o /dev/full fox.txt
  grep -q 'cannot write /dev/full: No space left on device' err.txt || fail "a full disk: $(cat err.txt)"
fi
expect_exit 0 "$qlsign" encrypt --help
grep -q 'usage: qlsign encrypt' out.txt || fail "encrypt --help"
for command in md5 genkey decrypt demo; do expect_exit 0 "$qlsign" $command --help; done
expect_exit 0 "$qlsign" demo

# The personal store of a platform folder of this test's own, and discovery over it.
pki=$(cd "$(dirname "$0")/../fixtures/pki" && pwd)
expect_exit 0 "$qlsign" store add "$pki/brixholt-sign-anna.pem" "$pki/osmk-sign-greta.cer" \
  "$pki/brixholt-xchg-anna.cer"
[ "$("$qlsign" count)" = 2 ] || fail "count of two signing certificates"
[ "$("$qlsign" first --issuer OSMK)" = 2A2A ] || fail "first --issuer OSMK"
[ "$("$qlsign" list --issuer Anna | cut -f1)" = 008F3A5C7E91B2D4F6 ] || fail "list --issuer Anna"
# The chooser asks on the terminal: with none (a session of its own), nothing is chosen at once;
# on a pseudo-terminal, the number typed chooses ("Anna" is in a subject only, so one entry).
expect_exit 1 setsid -w "$qlsign" select
grep -q 'qlsign: select: no certificate chosen' err.txt || fail "select without a terminal"
chosen=$(printf '2\n1\n' | timeout 60 script -qec "$qlsign select --issuer Anna" /dev/null |
  tail -n 1 | tr -d '\r' | awk '{ print $NF }')
[ "$chosen" = 008F3A5C7E91B2D4F6 ] || fail "select on a terminal gave '$chosen'"
expect_exit 0 "$qlsign" select --help
grep -q 'example: serial=' out.txt || fail "select --help"
expect_exit 2 "$qlsign" select extra
[ "$("$qlsign" store list | wc -l)" -eq 3 ] || fail "store list"
expect_exit 1 "$qlsign" first --issuer Nobody
grep -q 'no signing certificate matches' err.txt || fail "first without a match"
expect_exit 0 "$qlsign" store remove 2A2A
[ "$("$qlsign" count)" = 1 ] || fail "count after remove"
expect_exit 1 "$qlsign" store remove 2A2A
printf 'not a certificate' > junk.cer
expect_exit 1 "$qlsign" store add junk.cer
expect_exit 2 "$qlsign" store frobnicate
[ "$(stat -c %a "$QLSIGN_PLATFORM_DIR")" = 700 ] || fail "platform folder mode"
# A platform folder that is a file: the discovery commands fail with the platform's code and the
# next step rather than finding nothing in an empty store.
: > not-a-folder
for command in count list first; do
  expect_exit 1 env QLSIGN_PLATFORM_DIR="$work/not-a-folder" "$qlsign" $command
  grep -q "^qlsign: $command: the personal store does not open (CRYPT_E_FILE_ERROR 0x80092003);" \
    err.txt || fail "$command in a platform folder that is a file: $(cat err.txt)"
  grep -q 'next: qlsign doctor' err.txt || fail "$command: no next step"
  [ -s out.txt ] && fail "$command printed $(cat out.txt)"
done

# Token providers: the PINs from files, never from the command line; no terminal, no prompt.
printf '2468\n' > pin.txt
printf '97531\n' > admin.txt
printf '8642\n' > new.txt
printf '0000\n' > wrong.txt
printf '123\n' > short.txt
expect_exit 0 "$qlsign" provider add "Office Token" --token --pin-file pin.txt \
  --admin-pin-file admin.txt
"$qlsign" provider list | grep -q "$(printf '^1\tOffice Token$')" || fail "provider list"
expect_exit 1 "$qlsign" provider add "office token" --token --pin-file pin.txt \
  --admin-pin-file admin.txt
grep -q 'exists' err.txt || fail "a second provider of the same name"
expect_exit 2 "$qlsign" provider add "" --token --pin-file pin.txt --admin-pin-file pin.txt
grep -q 'needs a name' err.txt || fail "provider add with an empty name: $(cat err.txt)"
expect_exit 2 setsid "$qlsign" provider add "Asked" --token < /dev/null
grep -q 'no terminal' err.txt || fail "provider add without a PIN file or terminal"
expect_exit 2 setsid "$qlsign" provider add "Asked" --token --pin-file pin.txt < /dev/null
grep -q 'no terminal' err.txt || fail "provider add without an admin PIN file or terminal"
# A short PIN is refused before the next one is read, whether it comes from a file or is typed.
expect_exit 2 "$qlsign" provider add "Short" --token --pin-file short.txt --admin-pin-file admin.txt
grep -q 'New PIN in short.txt is too short: it needs at least 4 bytes' err.txt ||
  fail "provider add with a short PIN"
expect_exit 2 "$qlsign" provider add "Short" --token --pin-file pin.txt --admin-pin-file short.txt
grep -q 'New admin PIN in short.txt is too short' err.txt || fail "a short admin PIN"
expect_exit 2 "$qlsign" provider add "Soft"
expect_exit 2 "$qlsign" provider remove
expect_exit 2 "$qlsign" provider remove "Office Token" --pin-file pin.txt
expect_exit 2 "$qlsign" provider set-pin "Office Token" --admin-pin-file admin.txt

# A spare token's PIN life: changed, blocked by wrong tries, unblocked with the admin PIN, removed.
expect_exit 0 "$qlsign" provider add "Spare" --token --pin-file pin.txt --admin-pin-file admin.txt
expect_exit 1 "$qlsign" provider set-pin "Spare" --pin-file wrong.txt --new-pin-file new.txt
grep -q 'wrong PIN (4 tries left)' err.txt || fail "set-pin with a wrong PIN: $(cat err.txt)"
expect_exit 0 "$qlsign" provider set-pin "Spare" --pin-file pin.txt --new-pin-file new.txt
expect_exit 1 "$qlsign" provider set-pin "Spare" --pin-file pin.txt --new-pin-file new.txt
grep -q 'wrong PIN (4 tries left)' err.txt || fail "the old PIN still works"
for _ in 1 2 3 4; do
  expect_exit 1 "$qlsign" provider set-pin "Spare" --pin-file wrong.txt --new-pin-file new.txt
done
grep -q 'wrong PIN (it is blocked now)' err.txt || fail "the fifth wrong PIN: $(cat err.txt)"
expect_exit 1 "$qlsign" provider set-pin "Spare" --pin-file new.txt --new-pin-file pin.txt
grep -q 'the PIN is blocked' err.txt || fail "set-pin with the PIN blocked"
"$qlsign" provider list | grep -q "$(printf '^1\tSpare\tblocked$')" || fail "list: blocked"
expect_exit 1 "$qlsign" provider unblock "Spare" --admin-pin-file wrong.txt --new-pin-file pin.txt
grep -q 'wrong admin PIN (4 tries left)' err.txt || fail "unblock with a wrong admin PIN"
expect_exit 0 "$qlsign" provider unblock "Spare" --admin-pin-file admin.txt --new-pin-file pin.txt
"$qlsign" provider list | grep -q "$(printf '^1\tSpare$')" || fail "list after unblock"
expect_exit 0 "$qlsign" provider set-pin "Spare" --pin-file pin.txt --new-pin-file new.txt
for secret in 2468 97531 8642; do
  grep -rq "$secret" "$QLSIGN_PLATFORM_DIR" && fail "the PIN $secret is kept in a file"
done
expect_exit 0 "$qlsign" provider remove "spare"
"$qlsign" provider list | grep -q Spare && fail "a removed token is listed"
expect_exit 1 "$qlsign" provider remove "Spare"
grep -q 'no token provider of that name' err.txt || fail "remove an unknown token"
expect_exit 1 "$qlsign" provider set-pin "Nothing" --pin-file pin.txt --new-pin-file new.txt
grep -q 'no token provider of that name' err.txt || fail "set-pin on an unknown token"
expect_exit 0 "$qlsign" provider --help
grep -q 'qlsign provider unblock "Office Token"' out.txt || fail "provider --help"

# PKCS #12 files: into the store with their keys (the platform's administration), and into a
# token's containers through the exports.
cp "$pki/pfx-password.txt" password.txt
expect_exit 0 "$qlsign" store import "$pki/brixholt-sign-anna.pfx" --password-file password.txt
grep -q "$(printf '^008F3A5C7E91B2D4F6\tAnna')" out.txt || fail "store import: $(cat out.txt)"
"$qlsign" store list | grep '^008F3A5C7E91B2D4F6' | grep -q '{' ||
  fail "store import: no key provider info"
"$qlsign" containers | grep -q 'exchange=008F3A5C7E91B2D4F6' || fail "containers after import"
expect_exit 1 "$qlsign" store import "$pki/brixholt-sign-anna.pfx" --password-file pin.txt
grep -q 'wrong password' err.txt || fail "store import with a wrong password"
# Several files in one import: each goes in; one that fails is named, the others still go in.
expect_exit 1 "$qlsign" store import "$pki/osmk-sign-greta.pfx" junk.cer \
  "$pki/osmk-sign-juergen.pfx" --password-file password.txt
grep -q "^2A2A$(printf '\t')" out.txt || fail "store import of several files: the first"
[ "$(wc -l < out.txt)" -ge 2 ] || fail "store import of several files: the last"
grep -q '^qlsign: store import: junk.cer: ' err.txt || fail "store import names the failed file"
# Removing a certificate leaves its key container, and says so and how to delete it.
expect_exit 0 "$qlsign" store remove 008F3A5C7E91B2D4F6
grep -q 'the key container .* stays; delete it with: qlsign delete-containers 008F3A5C7E91B2D4F6 --provider "QLSign Software Cryptographic Provider"' err.txt ||
  fail "store remove says nothing of the key container: $(cat err.txt)"
expect_exit 0 "$qlsign" store import "$pki/brixholt-sign-anna.pfx" --password-file password.txt
# The file again: the container that holds its key already serves, and no other is made (the
# export's import-pfx still makes one each time, as specified).
grep -q "the key of \"Anna Schmidt\" is in the container .* already: that one is used" err.txt ||
  fail "store import of a key already held: $(cat err.txt)"
[ "$("$qlsign" containers | grep -c 'exchange=008F3A5C7E91B2D4F6')" -eq 1 ] ||
  fail "store import made a second container for one key: $("$qlsign" containers)"
# Core dumps are off before any secret is read: qlsign waits here on a FIFO for its password.
if [ -r /proc/self/limits ]; then
  mkfifo password.fifo
  "$qlsign" store import "$pki/brixholt-sign-anna.pfx" --password-file password.fifo \
    >/dev/null 2>&1 &
  waiting=$!
  # Until qlsign runs in the child the shell's limits show: wait up to 10 s for the change.
  tries=0
  until grep -q '^Max core file size *0 *0 ' "/proc/$waiting/limits" || [ $tries -ge 100 ]; do
    sleep 0.1
    tries=$((tries + 1))
  done
  [ $tries -lt 100 ] || fail "qlsign allows core dumps: $(grep core "/proc/$waiting/limits")"
  cat password.txt > password.fifo
  wait "$waiting" || fail "store import through a FIFO"
  rm password.fifo
fi
# A file whose key bag asks for 2^31 - 1 iterations is refused at once, with the count named.
expect_exit 1 "$qlsign" store import "$pki/pfx-variants/key-iterations-2147483647.pfx" \
  --password-file password.txt
grep -q '2147483647 key derivation iterations, more than the 10000000' err.txt ||
  fail "store import of an iteration bomb: $(cat err.txt)"
# A P-256 key: refused whole, named, and the store unchanged (no certificate without its key).
"$qlsign" store list >before.txt
expect_exit 1 "$qlsign" store import "$pki/../peers/openssl-ec-eva.pfx" --password-file password.txt
grep -q 'private key is of type EC (prime256v1)' err.txt || fail "EC import: $(cat err.txt)"
"$qlsign" store list | cmp -s - before.txt || fail "EC import changed the store"
# NSS's (Firefox's) BER file and GnuTLS's import with their keys.
for file in nss-anna.p12 certtool-anna.pfx; do
  expect_exit 0 "$qlsign" store import "$pki/../peers/$file" --password-file password.txt
  grep -q "$(printf '^008F3A5C7E91B2D4F6\tAnna')" out.txt || fail "store import $file: $(cat out.txt)"
done
bernd="C=DE, O=Brixholt Trust, CN=Bernd Becker"
for _ in 1 2; do
  expect_exit 0 "$qlsign" import-pfx "$pki/brixholt-both-bernd.pfx" --provider "Office Token" \
    --password-file password.txt
done
[ "$("$qlsign" containers --provider "Office Token" | wc -l)" -eq 2 ] ||
  fail "a token names each imported container anew"
serial=$("$qlsign" container-serial --subject "$bernd" --provider "Office Token") ||
  fail "container-serial"
[ "$serial" = 1F2E3D4C5B6A79880102030405060708 ] || fail "container-serial gave $serial"
expect_exit 0 "$qlsign" delete-containers "$serial" --provider "Office Token"
[ "$("$qlsign" containers --provider "Office Token" | wc -l)" -eq 0 ] ||
  fail "delete-containers left a container"
expect_exit 1 "$qlsign" container-serial --subject "$bernd" --provider "Office Token"
expect_exit 1 "$qlsign" import-pfx "$pki/brixholt-both-bernd.pfx" --provider "Office Token" \
  --password-file pin.txt
grep -q 'brixholt-both-bernd.pfx: wrong password, or no PKCS #12 file' err.txt ||
  fail "import-pfx with a wrong password: $(cat err.txt)"
# The password opens the file, whose first certificate has no key: a reason of another kind.
expect_exit 1 "$qlsign" import-pfx "$pki/pfx-variants/ca-first.pfx" --provider "Office Token" \
  --password-file password.txt
grep -q "no certificate was imported with its key (the file's first certificate has no key" \
  err.txt || fail "import-pfx of a file led by a CA certificate: $(cat err.txt)"
expect_exit 2 "$qlsign" import-pfx "$pki/brixholt-both-bernd.pfx"
# A provider that does not exist is named as the cause, before any password is asked for.
for command in "import-pfx $pki/brixholt-both-bernd.pfx" "delete-containers 2A2A" \
  "container-serial --subject X"; do
  # shellcheck disable=SC2086
  expect_exit 1 setsid -w "$qlsign" $command --provider "No Such Token"
  grep -q 'there is no provider "No Such Token" (NTE_KEYSET_NOT_DEF 0x80090019); next: qlsign provider list' \
    err.txt || fail "$command with a provider that does not exist: $(cat err.txt)"
done

[ "$failures" -eq 0 ] && echo "qlsign command line: all checks passed"
exit "$failures"
