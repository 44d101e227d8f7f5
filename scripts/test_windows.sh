#!/usr/bin/env bash
# Cross-builds the Windows module and its tests with mingw-w64 (i686) and runs the tests under
# Wine, in a throw-away prefix that the test run makes and removes. Needs the packages of
# `scripts/install_packages.sh all`.
set -euo pipefail
cd "$(dirname "$0")/.."

build="build-win32"
configure=(-S . -B "$build" -DQLSIGN_BUILD_TESTS=ON -DQLSIGN_WARNINGS_AS_ERRORS=ON)
# The toolchain is fixed when the build folder is made; naming it again only draws a warning.
if [[ ! -f $build/CMakeCache.txt ]]; then
  configure+=(-DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-mingw-i686.cmake")
fi
cmake "${configure[@]}"
cmake --build "$build" -j "$(nproc)"
# Programs under Wine run one at a time (they share the prefix's user profile); the checks that
# run on the build host run beside them.
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$(nproc)"
