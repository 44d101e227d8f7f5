#!/usr/bin/env bash
# Installs the Debian 12 packages a build needs, only those that are missing.
#   install_packages.sh posix     compilers, CMake, OpenSSL, GoogleTest, Google Benchmark,
#                                 p11-kit, SoftHSM2 and OpenSC
#   install_packages.sh all       the above, the sanitizer and fuzzer runtime, mingw-w64,
#                                 32-bit Wine and valgrind
set -euo pipefail

posix=(cmake make g++ libssl-dev openssl libgtest-dev libgmock-dev libbenchmark-dev perl)
extra=(clang clang-format libclang-rt-14-dev googletest g++-mingw-w64-i686 wine wine32:i386 valgrind)

# The install tests build the example with pkg-config too; the Debian packages are made with
# dpkg-dev's tools and checked by lintian.
posix+=(pkg-config dpkg-dev lintian)
# PKCS #11 tokens: p11-kit's module registry and header; SoftHSM2 and OpenSC's pkcs11-tool as the
# tests' real token and its independent tool.
posix+=(libp11-kit-dev softhsm2 opensc)
wanted=("${posix[@]}")
if [[ "${1:-posix}" == all ]]; then wanted+=("${extra[@]}"); fi

missing=()
for package in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
if printf '%s\n' "${missing[@]}" | grep -q ':i386$'; then
  "${sudo[@]}" dpkg --add-architecture i386
fi
echo "installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
  "${missing[@]}"
