#!/usr/bin/env bash
# Packs the Windows build (scripts/test_windows.sh makes it in build-win32) into a zip for
# application developers: the DLL, its export table, import libraries for mingw and MSVC
# linkers, the header, qlsign.exe and a short README.
#   package_windows.sh [BUILD_DIR [OUT_DIR]]    the zip goes to OUT_DIR (default BUILD_DIR)
# Prints the zip's path.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$source_dir/build-win32}" && pwd)
out=$(cd "${2:-$build}" && pwd)

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[[ -n $version ]] || { echo "$0: $build is no configured build folder" >&2; exit 2; }
dlltool=$(sed -n 's/^CMAKE_DLLTOOL:FILEPATH=//p' "$build/CMakeCache.txt")
[[ -x $dlltool ]] || dlltool=$(command -v i686-w64-mingw32-dlltool)

name=QLSignCsp-$version-win32
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
folder=$stage/$name
mkdir "$folder"

# The binaries ship stripped, each with its debugging information in a file beside it that a
# debugger finds through the binary's debug link.
toolchain_prefix=${dlltool%dlltool}
for binary in QLSignCsp.dll qlsign.exe; do
  cp "$build/bin/$binary" "$folder/"
  "${toolchain_prefix}objcopy" --only-keep-debug "$folder/$binary" "$folder/$binary.debug"
  "${toolchain_prefix}strip" --strip-all "$folder/$binary"
  (cd "$folder" && "${toolchain_prefix}objcopy" --add-gnu-debuglink="$binary.debug" "$binary")
done
cp "$source_dir/src/frame/QLSignCsp.def" "$source_dir/include/QLSignCsp.h" "$folder/"
# The linker's import library, under the name mingw's -lQLSignCsp looks for first.
cp "$build/lib/QLSignCsp.dll.a" "$folder/libQLSignCsp.dll.a"
# An import library in the format MSVC's linker reads, from the export table itself: the names
# are undecorated __cdecl names, so the library's symbols are the C names with one underscore.
"$dlltool" --machine i386 --input-def "$folder/QLSignCsp.def" --dllname QLSignCsp.dll \
  --output-lib "$folder/QLSignCsp.lib"

cat > "$folder/README-windows.txt" <<EOF
QLSignCsp $version for 32-bit Windows

The current user's certificates and keys behind 24 flat C functions (CSP_...), over the
Windows CryptoAPI. Every export is __cdecl, with an undecorated name and a fixed ordinal
(QLSignCsp.def).

  QLSignCsp.dll        the library; ship it beside your program
  QLSignCsp.h          the header (C and C++; it includes windows.h and wincrypt.h)
  QLSignCsp.lib        import library for MSVC (link.exe, 32-bit)
  libQLSignCsp.dll.a   import library for mingw-w64 (i686): -lQLSignCsp
  QLSignCsp.def        the export table: names and ordinals
  qlsign.exe           the command line over the library: qlsign --help
  *.debug              the binaries' debugging information (gdb finds it beside them)

Build a caller:
  MSVC (x86):   cl /W4 app.c QLSignCsp.lib
  mingw-w64:    i686-w64-mingw32-gcc app.c -L. -lQLSignCsp -o app.exe

Wide text is UTF-16 (wchar_t). The library keeps no state of its own: certificates come
from the current user's personal store ("MY"), keys from the providers' key containers.
EOF
sed -i 's/$/\r/' "$folder/README-windows.txt"  # Windows line ends, for Notepad

zip=$out/$name.zip
rm -f "$zip"
(cd "$stage" && cmake -E tar cf "$zip" --format=zip "$name")
echo "$zip"
