#!/bin/sh
# The built library exports exactly what its export table lists, nothing else of ours.
#   check_exports.sh posix   QLSignCsp.def libQLSignCsp.so NM NODE   names (defined code symbols),
#                                                                    each in the version node NODE
#   check_exports.sh windows QLSignCsp.def QLSignCsp.dll   OBJDUMP   names with their ordinals
# The .def is the one list of the exports; on POSIX only its names count.
set -eu

usage="usage: $0 posix DEF LIBRARY NM NODE | windows DEF LIBRARY OBJDUMP"
[ $# -ge 4 ] || { echo "$usage" >&2; exit 2; }
host=$1 def=$2 library=$3 tool=$4
[ -f "$library" ] || { echo "$library: no such file" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# "NAME ORDINAL" for each line of the EXPORTS section; any other line is an error.
awk '
  /^[[:space:]]*(;.*)?$/ { next }
  /^[[:space:]]*LIBRARY[[:space:]]/ { next }
  /^[[:space:]]*EXPORTS[[:space:]]*$/ { exports = 1; next }
  exports && NF == 2 && $2 ~ /^@[0-9]+$/ { print $1, substr($2, 2); next }
  { print FILENAME ": unexpected line: " $0 > "/dev/stderr"; bad = 1 }
  END { exit bad }
' "$def" >"$work/listed"
LC_ALL=C sort "$work/listed" >"$work/expected"
[ -s "$work/expected" ] || { echo "$def lists no exports" >&2; exit 1; }

case "$host" in
  posix)
    [ $# -eq 5 ] || { echo "$usage" >&2; exit 2; }
    node=$5
    # Every defined dynamic symbol, as "NAME@@VERSION TYPE". The link editor's own _init, _fini,
    # _edata, _end and __bss_start are not ours, nor is the absolute symbol that names the
    # version node; everything else is.
    "$tool" -D --defined-only "$library" |
      awk -v node="$node" 'NF == 3 && !($2 == "A" && ($3 == node || $3 == node "@@" node)) &&
                           $3 !~ /^(_init|_fini|_edata|_end|__bss_start)(@|$)/ { print $3, $2 }' |
      LC_ALL=C sort >"$work/actual"
    # Ours are code symbols (T), each the default version of its name in the node.
    awk -v node="$node" '{ print $1 "@@" node, "T" }' "$work/expected" >"$work/wanted"
    ;;
  windows)
    # The export table as "NAME ORDINAL"; an address table entry without a name shows as
    # "(no name) ORDINAL". objdump numbers the name table either by ordinal ("+base[ n]") or by
    # index from the ordinal base.
    "$tool" -p "$library" | awk '
      /^Export Address Table -- Ordinal Base/ { base = $NF; section = "addresses"; next }
      /^\[Ordinal\/Name Pointer\] Table/ { section = "names"; next }
      /^[^[:space:]]/ { section = "" }
      section == "addresses" && /\+base\[/ {
        ordinal = $0; sub(/.*\+base\[[[:space:]]*/, "", ordinal); sub(/\].*/, "", ordinal)
        exported[ordinal + 0] = 1
      }
      section == "names" && /^[[:space:]]*\[/ {
        if ($0 ~ /\+base\[/) { ordinal = $0; sub(/.*\+base\[[[:space:]]*/, "", ordinal) }
        else { ordinal = $0; sub(/^[[:space:]]*\[[[:space:]]*/, "", ordinal); ordinal += base }
        sub(/\].*/, "", ordinal)
        named[ordinal + 0] = $NF
      }
      END {
        for (ordinal in exported) print (ordinal in named ? named[ordinal] : "(no name)"), ordinal
        for (ordinal in named) if (!(ordinal in exported)) print named[ordinal], ordinal, "(no address)"
      }
    ' | LC_ALL=C sort >"$work/actual"
    cp "$work/expected" "$work/wanted"
    ;;
  *)
    echo "$usage" >&2
    exit 2
    ;;
esac

if ! diff -u "$work/wanted" "$work/actual" >"$work/difference"; then
  echo "exports of $library differ from $def (- listed only, + exported only):"
  tail -n +3 "$work/difference"
  exit 1
fi
echo "$library exports the $(wc -l <"$work/wanted") names of $def"
