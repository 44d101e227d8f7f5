#!/usr/bin/env bash
# Builds the library and the command line, then runs `qlsign demo` on a throw-away platform
# folder that is removed afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install_packages.sh posix
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQLSIGN_BUILD_TESTS=OFF \
  -DQLSIGN_BUILD_BENCHMARKS=OFF
cmake --build build -j "$(nproc)"

platform_dir=$(mktemp -d)
trap 'rm -rf "$platform_dir"' EXIT
QLSIGN_PLATFORM_DIR=$platform_dir build/bin/qlsign demo
