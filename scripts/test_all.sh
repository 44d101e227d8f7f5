#!/usr/bin/env bash
# Builds and runs every suite: the POSIX build (g++), the AddressSanitizer and
# UndefinedBehaviorSanitizer build (clang), and the Windows build under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install_packages.sh all
jobs=$(nproc)

# Each build names what it builds, so a folder that another command configured (the demo's, say)
# is set right again; a suite that finds no test fails.
strict=(-DQLSIGN_WARNINGS_AS_ERRORS=ON)
suites=(-DQLSIGN_BUILD_TESTS=ON -DQLSIGN_BUILD_BENCHMARKS=ON)

echo "== POSIX (g++)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "${strict[@]}" "${suites[@]}"
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs"

echo "== POSIX Release (g++ -O3): the library, its platform and the command line"
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release "${strict[@]}" -DQLSIGN_BUILD_TESTS=OFF \
  -DQLSIGN_BUILD_BENCHMARKS=OFF
cmake --build build-release -j "$jobs"

echo "== POSIX with AddressSanitizer and UndefinedBehaviorSanitizer (clang)"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQLSIGN_SANITIZE=ON "${strict[@]}" \
  -DQLSIGN_BUILD_TESTS=ON -DQLSIGN_BUILD_BENCHMARKS=OFF -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure --no-tests=error -j "$jobs"

echo "== Windows (mingw-w64 i686) under Wine"
bash scripts/test_windows.sh

echo "== Fuzzing (60 s each)"
bash scripts/fuzz.sh 60

echo "== valgrind"
bash scripts/valgrind.sh
