# What every qlsign test script shares: a throw-away work folder to run in, and the checks.
# Sourced by the scripts, which set `qlsign` first.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
expect_exit() {  # code command...
  code=$1; shift
  status=0
  "$@" >out.txt 2>err.txt || status=$?
  [ "$status" -eq "$code" ] || fail "$* exited $status, expected $code ($(cat err.txt))"
}
expect_verdict() {  # code verdict command...
  code=$1 verdict=$2; shift 2
  expect_exit "$code" "$@"
  [ "$(cat out.txt)" = "$verdict" ] || fail "$* printed '$(cat out.txt)', expected '$verdict'"
}
