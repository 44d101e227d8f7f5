#!/bin/sh
# The Debian packages: built by scripts/package_debian.sh in a build folder of their own, their
# control fields and contents, lintian's verdict, and, installed by dpkg into a throw-away root
# as on a fresh machine, qlsign running there on the libraries the packages bring.
#   deb_package_test.sh SOURCE_DIR PACKAGE_BUILD_DIR VERSION SONAME
set -eu
source=$(cd "$1" && pwd)
package_build=$2
version=$3
soname=$4
. "$source/tests/tool/tool_test_lib.sh"
unset LD_LIBRARY_PATH

QLSIGN_JOBS=${QLSIGN_JOBS:-4}
export QLSIGN_JOBS
expect_exit 0 bash "$source/scripts/package_debian.sh" \
  "$package_build" "$work/packages"
library_deb=$work/packages/libqlsigncsp0_${version}_$(dpkg-architecture -qDEB_HOST_ARCH).deb
dev_deb=$(echo "$library_deb" | sed 's/libqlsigncsp0_/libqlsigncsp-dev_/')
tool_deb=$(echo "$library_deb" | sed 's/libqlsigncsp0_/qlsign_/')
for deb in "$library_deb" "$dev_deb" "$tool_deb"; do
  grep -qx "$deb" out.txt || fail "the script did not name $deb: $(cat out.txt)"
done
triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir=usr/lib/$triplet

field() {  # DEB FIELD
  dpkg-deb -f "$1" "$2"
}
contains() {  # DEB PATH...: each path is a file or link of the package
  deb=$1
  shift
  dpkg-deb -c "$deb" > contents.txt
  for file in "$@"; do
    grep -q " \./$file\( \|$\)" contents.txt || fail "not in $(basename "$deb"): $file"
  done
}
maintainer="QLSignCsp developers <qlsigncsp@example.org>"
for deb in "$library_deb" "$dev_deb" "$tool_deb"; do
  package=$(field "$deb" Package)
  [ "$(field "$deb" Version)" = "$version" ] || fail "$package: version $(field "$deb" Version)"
  [ "$(field "$deb" Maintainer)" = "$maintainer" ] ||
    fail "$package: maintainer $(field "$deb" Maintainer)"
  contains "$deb" "usr/share/doc/$package/copyright" "usr/share/doc/$package/changelog.gz"
done

[ "$(field "$library_deb" Multi-Arch)" = same ] || fail "the libraries are not Multi-Arch: same"
field "$library_deb" Depends | grep -q 'libssl3' ||
  fail "the libraries do not depend on libssl3: $(field "$library_deb" Depends)"
contains "$library_deb" "$libdir/$soname" "$libdir/libQLSignCryptoApi.so.0" \
  "$libdir/qlsigncsp/libQLSignCryptDlg.so"
grep -q " \./$libdir/libQLSignCsp\.so " contents.txt && fail "the unversioned link is in the libraries"
# The linker cache is updated by the trigger, by no maintainer script.
dpkg-deb --ctrl-tarfile "$library_deb" | tar -t > control.txt
grep -qx './triggers' control.txt || fail "the libraries have no ldconfig trigger"
grep -q 'postinst\|postrm' control.txt && fail "the libraries have maintainer scripts: $(cat control.txt)"
dpkg-deb -I "$library_deb" triggers | grep -qx 'activate-noawait ldconfig' ||
  fail "the trigger: $(dpkg-deb -I "$library_deb" triggers)"
dpkg-deb -I "$library_deb" shlibs | grep -q "^libQLSignCsp 0 libqlsigncsp0 (>= $version)$" ||
  fail "the shlibs file: $(dpkg-deb -I "$library_deb" shlibs)"

field "$dev_deb" Depends | grep -qx "libqlsigncsp0 (= $version)" ||
  fail "the development files depend on: $(field "$dev_deb" Depends)"
contains "$dev_deb" usr/include/QLSignCsp.h "$libdir/libQLSignCsp.so" \
  "$libdir/cmake/QLSignCsp/QLSignCspConfig.cmake" "$libdir/pkgconfig/qlsigncsp.pc"

field "$tool_deb" Depends | grep -q "libqlsigncsp0 (>= $version)" ||
  fail "qlsign depends on: $(field "$tool_deb" Depends)"
contains "$tool_deb" usr/bin/qlsign usr/share/man/man1/qlsign.1.gz \
  usr/share/bash-completion/completions/qlsign

# lintian, as Debian's archive checks packages: no error, no warning.
if command -v lintian >/dev/null; then
  lintian --fail-on error,warning "$library_deb" "$dev_deb" "$tool_deb" > lintian.txt 2>&1 ||
    fail "lintian: $(cat lintian.txt)"
else
  echo "SKIP: lintian is not installed (scripts/install_packages.sh installs it): not checked"
fi

# Installed by dpkg into a root of its own: the packages' files and relations, as on a machine
# where the system's libraries (libssl3, libc6) are the host's.
root=$work/root
mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info"
: > "$root/var/lib/dpkg/status"
: > "$root/var/lib/dpkg/available"
in_root() {
  dpkg --root="$root" --force-not-root --force-script-chrootless --log=/dev/null "$@"
}
# The root has no system packages: their dependencies on the host's (libssl3, libc6, ...) are
# left out of dpkg's check, those between the three packages are not.
system=$(for deb in "$library_deb" "$dev_deb" "$tool_deb"; do field "$deb" Depends; done |
  tr ',' '\n' | sed 's/^ *//; s/[ :(].*//' | grep -v '^libqlsigncsp' | sort -u | paste -sd, -)
[ -n "$system" ] || fail "no dependency on system packages"
# qlsign without its library is refused, as its dependency says.
expect_exit 1 in_root --ignore-depends="$system" -i "$tool_deb"
grep -q 'libqlsigncsp0' err.txt || fail "qlsign installed without its library: $(cat err.txt)"
in_root --purge qlsign >/dev/null 2>&1 || true
expect_exit 0 in_root --ignore-depends="$system" -i \
  "$library_deb" "$dev_deb" "$tool_deb"
[ -x "$root/usr/bin/qlsign" ] || fail "qlsign is not installed in the root"
ldd "$root/usr/bin/qlsign" | grep -q "libQLSignCsp.so.* => $root/usr/\(bin/\.\./\)\?lib/$triplet/" ||
  fail "the installed qlsign does not load the installed library: $(ldd "$root/usr/bin/qlsign")"
QLSIGN_PLATFORM_DIR=$work/platform
export QLSIGN_PLATFORM_DIR
expect_exit 0 "$root/usr/bin/qlsign" --version
grep -q "^qlsign $version" out.txt || fail "qlsign --version printed '$(cat out.txt)'"
# Every step of the demo worked when it ends with 0; the dialog module is found in the root.
expect_exit 0 "$root/usr/bin/qlsign" demo

[ "$failures" -eq 0 ] && echo "Debian packages: all checks passed"
exit "$failures"
