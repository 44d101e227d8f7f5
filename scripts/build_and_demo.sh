#!/usr/bin/env bash
# Builds the library and the command line, then runs `qlsign demo` on a throw-away platform
# folder that is removed afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install_packages.sh posix
# The same build folder as the test command's, with its settings left as they are: only what the
# demo runs is built, so the two commands work in either order.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQLSIGN_WARNINGS_AS_ERRORS=ON
cmake --build build -j "$(nproc)" --target qlsign QLSignCsp cryptoapi_dialog

platform_dir=$(mktemp -d)
trap 'rm -rf "$platform_dir"' EXIT
QLSIGN_PLATFORM_DIR=$platform_dir build/bin/qlsign demo
