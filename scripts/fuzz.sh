#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz in build-fuzz (clang, with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for SECONDS (default 60), all at once, one process per
# target, each on a copy of its seed corpus (the committed seeds never grow). Prints each target's
# figures and fails when any target found a crash, a leak, a timeout or ran out of memory.
#   scripts/fuzz.sh [SECONDS [TARGET...]]
# QLSIGN_FUZZ_OUT names the folder for the logs (<target>.log), the corpus copies (<target>.corpus)
# and the inputs that failed (<target>.crash-…); by default a throw-away one, kept when a target
# failed.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
# QLSIGN_FUZZ_BUILD: another build folder, for a long run that must not see later rebuilds.
build=${QLSIGN_FUZZ_BUILD:-build-fuzz}
corpora=tests/fuzz/corpus
if [[ $# -gt 0 ]]; then
  targets=("$@")
else
  targets=()
  for source in tests/fuzz/*_fuzzer.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi

cmake -S . -B "$build" -DQLSIGN_BUILD_FUZZERS=ON -DQLSIGN_BUILD_BENCHMARKS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

out=${QLSIGN_FUZZ_OUT:-}
keep_out=1
if [[ -z $out ]]; then
  out=$(mktemp -d "${TMPDIR:-/tmp}/qlsign-fuzz-run-XXXXXX")
  keep_out=0
fi
mkdir -p "$out"

# A unit slower than this counts as a hang; the slowest seeds take well under a second.
unit_timeout=10
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:symbolize=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

pids=()
for target in "${targets[@]}"; do
  corpus="$out/$target.corpus"
  rm -rf "$corpus"
  cp -r "$corpora/$target" "$corpus"
  "$build/bin/$target" -max_total_time="$seconds" -timeout="$unit_timeout" -print_final_stats=1 \
    -artifact_prefix="$out/$target." "$corpus" >"$out/$target.log" 2>&1 &
  pids+=($!)
done

failed=0
printf '%-24s %12s %8s %7s %7s %12s %8s\n' target executions exec/s cov ft corpus crashes
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  status=0
  wait "${pids[$i]}" || status=$?
  log="$out/$target.log"
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  # The last status line: "#N <event> cov: C ft: F corp: U/SIZE ...".
  last=$(grep -E '^#[0-9]+[[:space:]].* cov: ' "$log" | tail -n 1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  units=$(sed -n 's/.* corp: \([0-9]*\/[0-9]*[a-zA-Z]*\).*/\1/p' <<<"$last")
  crashes=$(find "$out" -maxdepth 1 -type f \( -name "$target.crash-*" -o -name "$target.leak-*" \
    -o -name "$target.timeout-*" -o -name "$target.oom-*" \) | wc -l)
  printf '%-24s %12s %8s %7s %7s %12s %8s\n' "$target" "${executions:-?}" "${speed:-?}" \
    "${cov:-?}" "${ft:-?}" "${units:-?}" "$crashes"
  if [[ $status -ne 0 || $crashes -ne 0 ]]; then
    failed=1
    echo "  $target failed (exit $status); its log: $log" >&2
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error)' "$log" | head -n 5 >&2 || true
  fi
done

if [[ $failed -ne 0 ]]; then
  echo "fuzzing found failures; logs and inputs in $out" >&2
  exit 1
fi
[[ $keep_out -eq 1 ]] || rm -rf "$out"
