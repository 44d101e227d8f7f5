#!/bin/sh
# Runs a Windows test program under Wine in the test run's prefix, with the program's output and
# exit code as its own: run-under-wine.sh PREFIX PROGRAM [ARGUMENT...]
set -eu
. "$(dirname "$0")/environment.sh"

[ $# -ge 2 ] || { echo "usage: $0 PREFIX PROGRAM [ARGUMENT...]" >&2; exit 2; }
qlsign_use_wine_prefix "$1"
shift
[ -d "$WINEPREFIX/drive_c" ] || {
  echo "$0: no Wine prefix at $WINEPREFIX (CTest's wine_prefix_setup makes it)" >&2
  exit 2
}
qlsign_run_wine wine "$@" || exit $?
