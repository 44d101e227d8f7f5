#!/bin/sh
# Writes the seed corpora corpus/<target>/ from the committed fixtures, in each target's input
# layout (see the target's source). Store and container files are made by the qlsign program given
# (a POSIX build's) in a throw-away platform folder; the extra PFX files by the openssl command
# line from the test PKI. Run it again after the fixtures or a file format change:
#   sh tests/fuzz/make_seeds.sh build/bin/qlsign
set -eu
qlsign=$(realpath "${1:?usage: make_seeds.sh QLSIGN}")
here=$(cd "$(dirname "$0")" && pwd)
fixtures="$here/../fixtures"
pki="$fixtures/pki"
corpus="$here/corpus"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

rm -rf "$corpus"
mkdir -p "$corpus"

# le16 N: N as two bytes, least significant first.
le16() { printf "\\$(printf '%03o' $(($1 & 255)))\\$(printf '%03o' $(($1 >> 8)))"; }
byte() { printf "\\$(printf '%03o' "$1")"; }
# utf16 TEXT: ASCII TEXT as UTF-16LE.
utf16() { printf '%s' "$1" | iconv -f UTF-8 -t UTF-16LE; }
size() { wc -c <"$1" | tr -d ' '; }

# verify_pkcs7_fuzzer: the messages as they are.
mkdir "$corpus/verify_pkcs7_fuzzer"
cp "$fixtures"/messages/*.p7s "$fixtures"/messages/data-only.p7 "$corpus/verify_pkcs7_fuzzer/"

# verify_bare_fuzzer: certificate length, certificate, signature.
out="$corpus/verify_bare_fuzzer"
mkdir "$out"
bare_seed() {  # name certificate signature
  { le16 "$(size "$2")"; cat "$2" "$3"; } >"$out/$1"
}
bare_seed anna-sha1 "$pki/brixholt-sign-anna.cer" "$pki/brixholt-sign-anna.sha1.sig"
bare_seed anna-md5 "$pki/brixholt-sign-anna.cer" "$pki/brixholt-sign-anna.md5.sig"
bare_seed bernd-with-anna-signature "$pki/brixholt-both-bernd.cer" "$pki/brixholt-sign-anna.sha1.sig"
bare_seed long-subject "$fixtures/signatures/long-subject-sign.cer" "$pki/brixholt-sign-anna.sha1.sig"

# import_pfx_fuzzer: password length in UTF-16 units, the password, the PFX.
out="$corpus/import_pfx_fuzzer"
mkdir "$out"
password=$(head -n 1 "$pki/pfx-password.txt")
pfx_seed() {  # name password pfx
  { byte "${#2}"; utf16 "$2"; cat "$3"; } >"$out/$1"
}
pfx_seed anna "$password" "$pki/brixholt-sign-anna.pfx"
pfx_seed anna-legacy "$password" "$pki/brixholt-sign-anna-legacy.pfx"
pfx_seed bernd-both "$password" "$pki/brixholt-both-bernd.pfx"
pfx_seed anna-wrong-password "Test-1235" "$pki/brixholt-sign-anna.pfx"
for variant in two-pairs ca-first certificates-only; do
  pfx_seed "$variant" "$password" "$pki/pfx-variants/$variant.pfx"
done
pfx_seed empty-password "" "$pki/pfx-variants/empty-password.pfx"
# Without a MAC the bags are read whatever the fuzzer made of them; without encryption too, the key
# bag's contents are open to it.
openssl pkcs12 -export -nomac -passout "pass:$password" -inkey "$pki/brixholt-sign-anna.key" \
  -in "$pki/brixholt-sign-anna.pem" -out "$work/nomac.pfx"
pfx_seed anna-no-mac "$password" "$work/nomac.pfx"
openssl pkcs12 -export -nomac -keypbe NONE -certpbe NONE -passout "pass:" \
  -inkey "$pki/brixholt-sign-anna.key" -in "$pki/brixholt-sign-anna.pem" -out "$work/plain.pfx"
pfx_seed anna-plain "" "$work/plain.pfx"

# name_text_fuzzer: modifier bits, small buffer size, the name's DER (the name fixtures).
out="$corpus/name_text_fuzzer"
mkdir "$out"
i=0
while read -r label hex; do
  { byte $((i * 11 % 64)); byte $((i * 5 % 40)); printf '%s' "$hex" | xxd -r -p; } >"$out/$label"
  i=$((i + 1))
done <"$fixtures/names/names.txt"

# The platform's files, made by qlsign: a software provider's and a token's container, the store.
export QLSIGN_PLATFORM_DIR="$work/platform"
mkdir -m 700 "$QLSIGN_PLATFORM_DIR"
printf '1234\n' >"$work/pin"
printf '87654321\n' >"$work/admin-pin"
"$qlsign" store add "$pki/brixholt-ca.cer" "$fixtures/store/high_serial.der" >/dev/null
"$qlsign" store import "$pki/brixholt-both-bernd.pfx" --password-file "$pki/pfx-password.txt" \
  >/dev/null
"$qlsign" provider add "Seed Token" --token --pin-file "$work/pin" \
  --admin-pin-file "$work/admin-pin" >/dev/null
"$qlsign" store import "$pki/brixholt-sign-anna.pfx" --password-file "$pki/pfx-password.txt" \
  --provider "Seed Token" >/dev/null

# store_file_fuzzer and container_file_fuzzer: 1 and the file without its checksum (the target
# appends a fresh one), 0 and the whole file.
file_seeds() {  # target name file
  mkdir -p "$corpus/$1"
  { byte 1; head -c "$(($(size "$3") - 20))" "$3"; } >"$corpus/$1/$2"
  { byte 0; cat "$3"; } >"$corpus/$1/$2-whole"
}
file_seeds store_file_fuzzer my-store "$QLSIGN_PLATFORM_DIR/stores/MY.store"
for container in "$QLSIGN_PLATFORM_DIR"/providers/software/containers/*.container; do
  file_seeds container_file_fuzzer software "$container"
done
for container in "$QLSIGN_PLATFORM_DIR"/providers/token-*/containers-*/*.container; do
  file_seeds container_file_fuzzer token "$container"
done

# entry_parse_fuzzer: 0 and a list text as UTF-16LE; 1 and pairs of common name and serial text,
# each ended by a zero unit.
out="$corpus/entry_parse_fuzzer"
mkdir "$out"
list_seed() {  # name text
  { byte 0; utf16 "$2"; } >"$out/$1"
}
list_seed two-entries 'Anna Schmidt||008F3A5C7E91B2D4F6&&&Bernd Becker||1F2E3D4C5B6A79880102030405060708'
list_seed one-entry 'Anna Schmidt||008F3A5C7E91B2D4F6'
list_seed odd-separators '&&|Anna||01&Bernd|02&&&&|||&&Clara&'
list_seed umlauts 'Jürgen Weiß||2103&&&Grüße 中文||00'
{
  byte 1
  for part in 'Anna Schmidt' 008F3A5C7E91B2D4F6 'Bernd Becker' 1F2E3D4C5B6A79880102030405060708; do
    utf16 "$part"
    printf '\000\000'
  done
} >"$out/pairs"
