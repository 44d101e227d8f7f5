# What every qlsign test script shares: a throw-away work folder to run in, with the platform
# folder inside it, and the checks.
# Sourced by the scripts, which set `qlsign` first.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# The platform keeps its data in the work folder, never in the user's own.
QLSIGN_PLATFORM_DIR=$work/platform
export QLSIGN_PLATFORM_DIR
# No PKCS #11 module of the host's registry takes part.
export QLSIGN_PKCS11_MODULES=${QLSIGN_PKCS11_MODULES-}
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
# Runs the shell command on a terminal of its own, typing the bytes once the prompt shows (a
# prompt discards what was typed ahead); what the terminal showed goes to terminal.txt. The
# command replaces script's shell, whichever $SHELL is, so that only it gets the terminal's
# signals; its exit status is judged from what the terminal showed.
on_terminal() {  # prompt bytes command
  : > terminal.txt
  {
    tries=0
    while ! grep -q "$1" terminal.txt && [ $tries -lt 600 ]; do
      sleep 0.1
      tries=$((tries + 1))
    done
    printf "$2"
  } | timeout 60 script -qec "exec $3" /dev/null > terminal.txt || :
}
# As on_terminal, for a dialog of several prompts that all show `prompt`: the k-th answer is typed
# once the prompt has shown k times (every prompt discards what was typed ahead).
#   on_terminal_dialog prompt command answer...
on_terminal_dialog() {
  prompt=$1 command=$2
  shift 2
  : > terminal.txt
  {
    shown=0
    for answer in "$@"; do
      shown=$((shown + 1))
      tries=0
      while [ "$(grep -o "$prompt" terminal.txt | wc -l)" -lt "$shown" ] && [ $tries -lt 600 ]; do
        sleep 0.1
        tries=$((tries + 1))
      done
      printf "$answer"
    done
  } | timeout 60 script -qec "exec $command" /dev/null > terminal.txt || :
}
