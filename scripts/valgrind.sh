#!/usr/bin/env bash
# Runs the POSIX end-to-end tests (the exports_* test programs) and `qlsign demo` under
# valgrind's memcheck, on the RelWithDebInfo build in build/ (made when missing). Any memory
# error or definite leak fails the run. No suppression covers the project's own code.
#   scripts/valgrind.sh
# Left out:
# - exports_dialog_terminal_test, whose children answer prompts on pseudo-terminals within a
#   patience limit; under valgrind's slowdown that limit is a timing test, not a memory check.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQLSIGN_BUILD_TESTS=ON
cmake --build "$build" -j "$(nproc)"

# Some tests fork: the children run under memcheck too, but their reports would repeat the
# parent's (and their quick exits skip destructors by design), so only the parent reports.
memcheck=(valgrind --tool=memcheck --error-exitcode=99 --leak-check=full
  --errors-for-leak-kinds=definite --child-silent-after-fork=yes --num-callers=30 -q)
skipped=(exports_dialog_terminal_test)

programs=()
for program in "$build"/bin/exports_*_test; do
  name=$(basename "$program")
  [[ " ${skipped[*]} " == *" $name "* ]] && continue
  programs+=("$program")
done

if [[ ${#programs[@]} -eq 0 ]]; then
  echo "valgrind: no test programs in $build/bin: the build has no tests" >&2
  exit 1
fi

failed=()
run() {  # name command...
  local name=$1
  shift
  local started=$SECONDS status=0
  "${memcheck[@]}" "$@" >"$log_dir/$name.log" 2>&1 || status=$?
  printf '%-40s %s (%d s)\n' "$name" "$([[ $status -eq 0 ]] && echo clean || echo "FAILED ($status)")" \
    $((SECONDS - started))
  if [[ $status -ne 0 ]]; then
    failed+=("$name")
    grep -E '^==[0-9]+== ' "$log_dir/$name.log" | head -n 40 >&2 || true
  fi
}

log_dir=$(mktemp -d "${TMPDIR:-/tmp}/qlsign-valgrind-XXXXXX")
started=$SECONDS
for program in "${programs[@]}"; do
  name=$(basename "$program")
  if [[ $name == exports_dialog_first_use_test ]]; then
    # As CTest runs it: the library copies without the dialog module come first.
    LD_LIBRARY_PATH="$PWD/$build/lib-without-dialog" run "$name" "$program" --gtest_brief=1
  else
    run "$name" "$program" --gtest_brief=1
  fi
done
demo_folder=$(mktemp -d)
QLSIGN_PLATFORM_DIR=$demo_folder run qlsign_demo "$build/bin/qlsign" demo
rm -rf "$demo_folder"
echo "valgrind: ${#programs[@]} test programs and the demo in $((SECONDS - started)) s"

if [[ ${#failed[@]} -ne 0 ]]; then
  echo "valgrind found errors in: ${failed[*]} (logs in $log_dir)" >&2
  exit 1
fi
rm -rf "$log_dir"
