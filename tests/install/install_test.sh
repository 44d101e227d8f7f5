#!/bin/sh
# The installed tree as its users meet it: the build installed into a temporary prefix, qlsign
# run from there, the selection dialog found in the installed module folder, and the example
# built against the installed library with find_package and with pkg-config, then run on a
# throw-away platform folder holding one signing certificate.
#   install_test.sh BUILD_DIR SOURCE_DIR C_COMPILER SONAME "C_FLAGS" "LINK_FLAGS"
set -eu
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
cc=$3
soname=$4
cflags=$5
link_flags=$6
pki=$source/tests/fixtures/pki
. "$source/tests/tool/tool_test_lib.sh"
# Only the installed tree may serve the programs below.
unset LD_LIBRARY_PATH
prefix=$work/prefix
QLSIGN_PLATFORM_DIR=$work/platform
export QLSIGN_PLATFORM_DIR
qlsign=$prefix/bin/qlsign

expect_exit 0 cmake --install "$build" --prefix "$prefix"
for file in include/QLSignCsp.h lib/libQLSignCsp.so "lib/$soname" \
  lib/qlsigncsp/libQLSignCryptDlg.so lib/cmake/QLSignCsp/QLSignCspConfig.cmake \
  lib/pkgconfig/qlsigncsp.pc bin/qlsign share/bash-completion/completions/qlsign; do
  [ -e "$prefix/$file" ] || fail "not installed: $file"
done
[ ! -e "$prefix/lib/libQLSignCryptDlg.so" ] || fail "the dialog module is in the library folder"
readelf -d "$prefix/lib/libQLSignCsp.so" | grep -q "SONAME.*\[$soname\]" ||
  fail "the library's SONAME is not $soname"
# qlsign finds the libraries of its own prefix, not those of the build.
ldd "$qlsign" | grep -q "libQLSignCsp.so.* => $prefix/\(bin/\.\./\)\?lib/" ||
  fail "qlsign does not load the installed library: $(ldd "$qlsign")"

expect_exit 0 "$qlsign" store import "$pki/brixholt-sign-anna.pfx" \
  --password-file "$pki/pfx-password.txt"
anna=$(openssl x509 -inform DER -in "$pki/brixholt-sign-anna.cer" -noout -serial | sed 's/.*=//')
cn=$(openssl x509 -inform DER -in "$pki/brixholt-sign-anna.cer" -noout -subject -nameopt multiline |
  sed -n 's/^ *commonName *= *//p')

# The dialog module is loaded from the installed platform library's module folder: on a terminal
# it lists the certificate and answers the number typed.
if command -v script >/dev/null; then
  on_terminal 'Number of the certificate' '1\n' "$qlsign select"
  chosen=$(tr -d '\r' < terminal.txt | tail -n 1)
  [ "$chosen" = "00$anna" ] || fail "qlsign select on a terminal: $(cat terminal.txt)"
else
  echo "SKIP: script(1) is not installed: the dialog on a terminal is not checked"
fi

printf 'signed through the installed library\n' > data.txt
check_example() {  # how-built command...
  how=$1
  shift
  expect_exit 0 "$@" data.txt
  grep -qx "  $cn, serial 00$anna" out.txt || fail "$how: the listed certificate: $(cat out.txt)"
  grep -q "^signed 37 bytes of data.txt: a PKCS #7 message of [0-9]* bytes$" out.txt ||
    fail "$how: the signing: $(cat out.txt)"
  grep -qx "verified: yes" out.txt || fail "$how: the verification: $(cat out.txt)"
  expect_exit 1 env QLSIGN_PLATFORM_DIR="$work/empty" "$@" data.txt
  grep -qx "no signing certificate in the personal store" out.txt ||
    fail "$how on an empty store: $(cat out.txt)"
}

# A fresh CMake project that knows only the prefix.
expect_exit 0 cmake -S "$source/examples" -B cmake-example -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER="$cc" "-DCMAKE_C_FLAGS=$cflags -Wall -Wextra -Werror -pedantic" \
  "-DCMAKE_EXE_LINKER_FLAGS=$link_flags"
expect_exit 0 cmake --build cmake-example
check_example find_package cmake-example/sign_and_verify

pkg_config=${PKG_CONFIG:-pkg-config}
if command -v "$pkg_config" >/dev/null; then
  export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
  # shellcheck disable=SC2046,SC2086 # the flags are words
  expect_exit 0 "$cc" -std=c11 $cflags -Wall -Wextra -Werror -pedantic \
    "$source/examples/sign_and_verify.c" $("$pkg_config" --cflags --libs qlsigncsp) \
    $link_flags -o pkg-config-example
  # pkg-config names no run-time path: the loader learns of the prefix as for any library there.
  check_example pkg-config env LD_LIBRARY_PATH="$prefix/lib" ./pkg-config-example
else
  echo "SKIP: $pkg_config is not installed (Debian package pkg-config): the pkg-config build" \
    "is not checked"
fi

[ "$failures" -eq 0 ] && echo "installed tree: all checks passed"
exit "$failures"
