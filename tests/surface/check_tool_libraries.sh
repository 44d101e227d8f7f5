#!/bin/sh
# qlsign reaches the platform only through its functions: on POSIX it needs the library and the
# platform's library, never OpenSSL itself (which only the platform links).
#   check_tool_libraries.sh QLSIGN OBJDUMP
set -eu

[ $# -eq 2 ] || { echo "usage: $0 PROGRAM OBJDUMP" >&2; exit 2; }
program=$1 objdump=$2
[ -f "$program" ] || { echo "$program: no such file" >&2; exit 1; }

needed=$("$objdump" -p "$program" | awk '$1 == "NEEDED" { print $2 }')
printf '%s\n' "$needed" | grep -q '^libQLSignCryptoApi\.so' ||
  { echo "$program: no platform library among: $needed" >&2; exit 1; }
if printf '%s\n' "$needed" | grep -Eq '^lib(crypto|ssl)\.so'; then
  echo "$program links OpenSSL itself:"
  printf '%s\n' "$needed"
  exit 1
fi
echo "$program needs: $(printf '%s\n' "$needed" | tr '\n' ' ')"
