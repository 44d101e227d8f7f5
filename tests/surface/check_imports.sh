#!/bin/sh
# The Windows module is self-contained: it imports from system DLLs only, none of the toolchain's
# runtime DLLs (libstdc++, libgcc, winpthread), which are linked in statically.
#   check_imports.sh QLSignCsp.dll OBJDUMP
set -eu

[ $# -eq 2 ] || { echo "usage: $0 MODULE OBJDUMP" >&2; exit 2; }
module=$1 objdump=$2
[ -f "$module" ] || { echo "$module: no such file" >&2; exit 1; }
system='^(kernel32|advapi32|crypt32|user32|msvcrt)\.dll$'

imports=$("$objdump" -p "$module" | awk '/^[[:space:]]*DLL Name:/ { print $NF }')
[ -n "$imports" ] || { echo "$module: no import table found" >&2; exit 1; }
foreign=$(printf '%s\n' "$imports" | grep -Eiv "$system" || true)
if [ -n "$foreign" ]; then
  echo "$module imports from DLLs that are not system DLLs:"
  printf '%s\n' "$foreign"
  exit 1
fi
echo "$module imports only from: $(printf '%s\n' "$imports" | tr '\n' ' ')"
