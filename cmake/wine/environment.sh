# The environment of every Wine process of a test run; sourced by the scripts beside it.

# qlsign_use_wine_prefix PREFIX
qlsign_use_wine_prefix() {
  export WINEPREFIX="$1"
  # The module is 32-bit, so the prefix must be too.
  export WINEARCH=win32
  # Wine's own messages would mix with the test programs' output.
  export WINEDEBUG=-all
  # The same ANSI and OEM code pages (1252, 437) whatever the caller's locale.
  export LC_ALL=C.UTF-8
  # No window system: nothing may wait for one.
  unset DISPLAY WAYLAND_DISPLAY
}

# qlsign_run_wine COMMAND [ARGUMENT...]: runs a Wine command with its output (stdout and stderr,
# in order) shown as it comes and its exit status returned. The processes Wine leaves behind (the
# wineserver for a few seconds, services, the desktop process) inherit the command's output; were
# that CTest's pipe, CTest would wait for them all to end. So the output goes to a file, followed
# until the command itself ends; the file lives in the prefix, which takes along any left behind.
qlsign_run_wine() {
  qlsign_output=$(mktemp "$WINEPREFIX/output.XXXXXX")
  "$@" </dev/null >"$qlsign_output" 2>&1 &
  qlsign_command=$!
  tail -s 0.1 -n +1 -f --pid="$qlsign_command" "$qlsign_output"
  qlsign_status=0
  wait "$qlsign_command" || qlsign_status=$?
  rm -f "$qlsign_output"
  return "$qlsign_status"
}

# qlsign_discard_wine_prefix: stops what still runs in the prefix and removes it.
qlsign_discard_wine_prefix() {
  [ -d "$WINEPREFIX" ] || return 0
  wineserver -k 2>/dev/null || true
  # The server writes the registry as it exits; removing the folder before that races with it.
  wineserver -w
  rm -rf "$WINEPREFIX"
}
