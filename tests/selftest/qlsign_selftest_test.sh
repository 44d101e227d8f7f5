#!/bin/sh
# qlsign selftest and the demo's last step: PASS (exit 0) on a store the self-test expects, FAIL
# (exit 1) otherwise.
#   qlsign_selftest_test.sh QLSIGN
set -eu
qlsign=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
pki=$(cd "$(dirname "$0")/../fixtures/pki" && pwd)
. "$(dirname "$0")/../tool/tool_test_lib.sh"

expect_exit 0 "$qlsign" selftest --help
grep -q '^usage: qlsign selftest' out.txt || fail "selftest --help shows no usage"
expect_exit 2 "$qlsign" selftest extra

# The demo ends with the self-test over its own store; the user's store is not touched.
"$qlsign" demo >demo.txt || fail "demo: $(tail -n 1 demo.txt)"
[ "$(tail -n 2 demo.txt | head -n 1)" = "selftest                 PASS" ] ||
  fail "the demo's last step is not a passing self-test: $(tail -n 2 demo.txt)"

expect_verdict 1 FAIL "$qlsign" selftest

cp "$pki/pfx-password.txt" password.txt
"$qlsign" store import "$pki/brixholt-sign-anna.pfx" --password-file password.txt >/dev/null
"$qlsign" store add "$pki/osmk-sign-juergen.cer" >/dev/null
# Jürgen's signing certificate has no exchange certificate of its subject yet.
expect_verdict 1 FAIL "$qlsign" selftest
"$qlsign" store add "$pki/osmk-xchg-juergen.cer" >/dev/null
expect_verdict 0 PASS "$qlsign" selftest
[ "$failures" -eq 0 ] && echo "qlsign selftest: PASS and FAIL as the store says"
exit "$failures"
