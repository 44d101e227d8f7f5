#!/usr/bin/env bash
# Builds and runs every suite: the POSIX build (g++), the AddressSanitizer and
# UndefinedBehaviorSanitizer build (clang), and the Windows build under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install_packages.sh all
jobs=$(nproc)

echo "== POSIX (g++)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== POSIX with AddressSanitizer and UndefinedBehaviorSanitizer (clang)"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQLSIGN_SANITIZE=ON \
  -DQLSIGN_BUILD_BENCHMARKS=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== Windows (mingw-w64 i686) under Wine"
bash scripts/test_windows.sh

echo "== Fuzzing (60 s each)"
bash scripts/fuzz.sh 60

echo "== valgrind"
bash scripts/valgrind.sh
