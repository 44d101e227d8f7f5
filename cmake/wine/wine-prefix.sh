#!/bin/sh
# Makes or removes the throw-away Wine prefix of a test run.
#   wine-prefix.sh create PREFIX    a fresh 32-bit prefix (a stale one from an aborted run goes first)
#   wine-prefix.sh remove PREFIX
set -eu
. "$(dirname "$0")/environment.sh"

[ $# -eq 2 ] || { echo "usage: $0 create|remove PREFIX" >&2; exit 2; }
qlsign_use_wine_prefix "$2"

case "$1" in
  create)
    qlsign_discard_wine_prefix
    # Wine refuses a prefix that another user owns; this one is ours.
    mkdir -p "$WINEPREFIX"
    # No .NET or HTML engine: wineboot would otherwise look for their installers.
    qlsign_run_wine env WINEDLLOVERRIDES='mscoree,mshtml=' wineboot -i
    [ -d "$WINEPREFIX/drive_c/windows/system32" ] || {
      echo "$0: wineboot left no prefix at $WINEPREFIX" >&2
      exit 1
    }
    ;;
  remove)
    qlsign_discard_wine_prefix
    ;;
  *)
    echo "usage: $0 create|remove PREFIX" >&2
    exit 2
    ;;
esac
