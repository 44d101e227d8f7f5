#!/bin/sh
# qlsign selftest and the demo's last step: PASS (exit 0) on a store the self-test expects, FAIL
# (exit 1) otherwise.
#   qlsign_selftest_test.sh QLSIGN
set -eu
qlsign=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
pki=$(cd "$(dirname "$0")/../fixtures/pki" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
QLSIGN_PLATFORM_DIR=$work/platform
export QLSIGN_PLATFORM_DIR

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

run() {  # code command...: out.txt and err.txt hold what it printed
  code=$1
  shift
  status=0
  "$@" >out.txt 2>err.txt || status=$?
  [ "$status" = "$code" ] || fail "$* exited with $status, not $code: $(cat err.txt)"
}

# The command's exit code and its whole output.
expect() {  # code output command...
  code=$1 output=$2
  shift 2
  run "$code" "$@"
  [ "$(cat out.txt)" = "$output" ] || fail "$* printed '$(cat out.txt)', not '$output'"
}

run 0 "$qlsign" selftest --help
grep -q '^usage: qlsign selftest' out.txt || fail "selftest --help shows no usage"
run 2 "$qlsign" selftest extra

# The demo ends with the self-test over its own store; the user's store is not touched.
"$qlsign" demo >demo.txt || fail "demo: $(tail -n 1 demo.txt)"
[ "$(tail -n 2 demo.txt | head -n 1)" = "selftest                 PASS" ] ||
  fail "the demo's last step is not a passing self-test: $(tail -n 2 demo.txt)"

expect 1 FAIL "$qlsign" selftest

cp "$pki/pfx-password.txt" password.txt
"$qlsign" store import "$pki/brixholt-sign-anna.pfx" --password-file password.txt >/dev/null
"$qlsign" store add "$pki/osmk-sign-juergen.cer" >/dev/null
# Jürgen's signing certificate has no exchange certificate of its subject yet.
expect 1 FAIL "$qlsign" selftest
"$qlsign" store add "$pki/osmk-xchg-juergen.cer" >/dev/null
expect 0 PASS "$qlsign" selftest
echo "qlsign selftest: PASS and FAIL as the store says"
