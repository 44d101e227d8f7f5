#!/bin/sh
# The Windows zip: made by scripts/package_windows.sh from the build, it holds what an
# application developer needs, and a C program linked against either import library runs under
# Wine with the DLL beside it.
#   windows_zip_test.sh SOURCE_DIR BUILD_DIR C_COMPILER NM WINE_RUNNER WINE_PREFIX
set -eu
source=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
cc=$3
nm=$4
runner=$5
prefix=$6
. "$source/tests/tool/tool_test_lib.sh"

expect_exit 0 bash "$source/scripts/package_windows.sh" "$build" "$work"
zip=$(cat out.txt)
[ -f "$zip" ] || fail "no zip: $(cat out.txt) $(cat err.txt)"
expect_exit 0 cmake -E tar tf "$zip"
folder=$(basename "$zip" .zip)
for file in QLSignCsp.dll QLSignCsp.def QLSignCsp.lib libQLSignCsp.dll.a QLSignCsp.h qlsign.exe \
  QLSignCsp.dll.debug qlsign.exe.debug README-windows.txt; do
  grep -qx "$folder/$file" out.txt || fail "not in the zip: $file"
done
expect_exit 0 cmake -E tar xf "$zip"

# The binaries are stripped, their debugging information beside them.
for binary in QLSignCsp.dll qlsign.exe; do
  if "$nm" "$folder/$binary" 2>/dev/null | grep -q ' T '; then fail "$binary is not stripped"; fi
  "$nm" "$folder/$binary.debug" 2>/dev/null | grep -q ' T ' || fail "$binary.debug holds no symbols"
done

# Both import libraries name the DLL's __cdecl exports as a C caller's object refers to them.
for library in QLSignCsp.lib libQLSignCsp.dll.a; do
  "$nm" "$folder/$library" > symbols.txt
  for symbol in ' T _CSP_HashOperation' ' I __imp__CSP_HashOperation'; do
    grep -q "$symbol\$" symbols.txt || fail "$library has no$symbol"
  done
done

# -L with -l finds the mingw library; the MSVC-style one is named as a file.
consumer=$source/tests/install/zip_consumer.c
expect_exit 0 "$cc" -std=c11 -Wall -Wextra -Werror -I"$folder" "$consumer" -L"$folder" -lQLSignCsp \
  -o "$folder/with-mingw-library.exe"
expect_exit 0 "$cc" -std=c11 -Wall -Wextra -Werror -I"$folder" "$consumer" "$folder/QLSignCsp.lib" \
  -o "$folder/with-msvc-library.exe"
for program in with-mingw-library with-msvc-library; do
  expect_exit 0 sh "$runner" "$prefix" "$folder/$program.exe"
  tr -d '\r' < out.txt > output.txt
  grep -qx 'md5 900150983cd24fb0d6963f7d28e17f72' output.txt || fail "$program: $(cat output.txt)"
  grep -qx 'count [0-9][0-9]*' output.txt || fail "$program: $(cat output.txt)"
done

[ "$failures" -eq 0 ] && echo "Windows zip: all checks passed"
exit "$failures"
