#!/bin/sh
# The platform's functions are exported under its prefix and version node only, so that no other
# library's definition of a platform name (GetLastError, CertOpenStore, ...) can take over a call.
#   check_platform_symbols.sh NM HEADERS PREFIX NODE PLATFORM DIALOG [CALLER...]
# HEADERS is the folder of the platform's headers, whose declarations name the functions;
# PLATFORM and DIALOG (the dialog module) must define exactly those, as PREFIX+NAME@@NODE; none
# of PLATFORM, DIALOG and the CALLERs may define or call a plain platform name, and every call of
# a prefixed name asks for NODE.
set -eu

[ $# -ge 6 ] || { echo "usage: $0 NM HEADERS PREFIX NODE PLATFORM DIALOG [CALLER...]" >&2; exit 2; }
nm=$1 headers=$2 prefix=$3 node=$4 platform=$5 dialog=$6
shift 4
for binary in "$@"; do
  [ -f "$binary" ] || { echo "$binary: no such file" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# The declared functions: from "CRYPTOAPI_API ..." to the ";" that ends the declaration, whose
# symbol label must name the function itself.
awk '
  /^CRYPTOAPI_API / { declaration = "" ; open = 1 }
  open { declaration = declaration " " $0 }
  open && /;/ {
    open = 0
    if (!match(declaration, /WINAPI [A-Za-z0-9_]+\(/)) {
      print FILENAME ": no function name in:" declaration > "/dev/stderr"; bad = 1; next
    }
    name = substr(declaration, RSTART + 7, RLENGTH - 8)
    if (!match(declaration, /CRYPTOAPI_SYMBOL\([A-Za-z0-9_]+\)/) ||
        substr(declaration, RSTART + 17, RLENGTH - 18) != name) {
      print FILENAME ": " name " is not declared with its own symbol" > "/dev/stderr"; bad = 1
      next
    }
    print name
  }
  END { exit bad }
' "$headers"/*.h | LC_ALL=C sort >"$work/declared"
[ -s "$work/declared" ] || { echo "$headers declares no functions" >&2; exit 1; }

# "NAME TYPE" of a binary's defined dynamic symbols, without the link editor's own and without
# the absolute symbol that names the version node.
defined() {
  "$nm" -D --defined-only "$1" |
    awk -v node="$node" 'NF == 3 && !($2 == "A" && ($3 == node || $3 == node "@@" node)) &&
                         $3 !~ /^(_init|_fini|_edata|_end|__bss_start)(@|$)/ { print $3, $2 }'
}

awk -v prefix="$prefix" -v node="$node" '{ print prefix $1 "@@" node, "T" }' "$work/declared" \
  >"$work/wanted"
{ defined "$platform"; defined "$dialog"; } | LC_ALL=C sort >"$work/actual"
if ! diff -u "$work/wanted" "$work/actual" >"$work/difference"; then
  echo "the platform's exports differ from its declarations (- declared only, + exported only):"
  tail -n +3 "$work/difference"
  failed=1
fi

for binary in "$@"; do
  "$nm" -D "$binary" | awk '{ print $NF }' >"$work/symbols"
  # Plain platform names, defined or called, with any version cut off.
  plain=$(sed 's/@.*//' "$work/symbols" | LC_ALL=C sort -u | LC_ALL=C comm -12 - "$work/declared")
  if [ -n "$plain" ]; then
    echo "$binary has plain platform names:" $plain
    failed=1
  fi
  # Calls of the platform that do not ask for its version node.
  unversioned=$("$nm" -D --undefined-only "$binary" | awk -v prefix="$prefix" -v node="$node" '
    index($NF, prefix) == 1 && $NF !~ ("@" node "$") { print $NF }')
  if [ -n "$unversioned" ]; then
    echo "$binary calls the platform without its version node:" $unversioned
    failed=1
  fi
done

[ "$failed" -eq 0 ] || exit 1
echo "the platform exports its $(wc -l <"$work/declared") functions as $prefix*@@$node;" \
  "no plain platform name in $*"
