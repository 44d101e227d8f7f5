#!/bin/sh
# The Debian package: made by CPack from the build, its control fields, and, unpacked into a
# throw-away root as on a fresh machine, its qlsign runs from there on the libraries it brings.
#   deb_package_test.sh CPACK CPACK_CONFIG SOURCE_DIR VERSION SONAME
set -eu
cpack=$1
config=$2
source=$(cd "$3" && pwd)
version=$4
soname=$5
. "$source/tests/tool/tool_test_lib.sh"
unset LD_LIBRARY_PATH

expect_exit 0 "$cpack" -G DEB --config "$config" -B "$work/package"
deb=$(ls "$work"/package/*.deb)
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = qlsigncsp ] || fail "package name $(field Package)"
[ "$(field Version)" = "$version" ] || fail "package version $(field Version)"
[ "$(field Maintainer)" = "QLSignCsp developers" ] || fail "maintainer $(field Maintainer)"
field Depends | grep -q 'libssl3' || fail "no dependency on libssl3: $(field Depends)"
field Description | grep -q 'QLSignCsp' || fail "description $(field Description)"
dpkg-deb -c "$deb" > contents.txt
for file in usr/bin/qlsign usr/include/QLSignCsp.h "usr/lib/$soname" usr/lib/libQLSignCryptDlg.so \
  usr/lib/cmake/QLSignCsp/QLSignCspConfig.cmake usr/lib/pkgconfig/qlsigncsp.pc; do
  grep -q " \./$file\( \|$\)" contents.txt || fail "not in the package: $file"
done
grep -q ' \./usr/share/man/man1/qlsign\.1$' contents.txt || fail "no manual page in the package"

root=$work/root
expect_exit 0 dpkg -x "$deb" "$root"
ldd "$root/usr/bin/qlsign" | grep -q "libQLSignCsp.so.* => $root/usr/\(bin/\.\./\)\?lib/" ||
  fail "the package's qlsign does not load the package's library: $(ldd "$root/usr/bin/qlsign")"
QLSIGN_PLATFORM_DIR=$work/platform
export QLSIGN_PLATFORM_DIR
expect_exit 0 "$root/usr/bin/qlsign" --version
grep -q "^qlsign $version" out.txt || fail "qlsign --version printed '$(cat out.txt)'"
# Every step of the demo worked when it ends with 0.
expect_exit 0 "$root/usr/bin/qlsign" demo

[ "$failures" -eq 0 ] && echo "Debian package: all checks passed"
exit "$failures"
