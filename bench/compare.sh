#!/usr/bin/env bash
# Runs the benchmarks and prints each export beside bare OpenSSL doing the same work, with the
# ratio of their medians (library / OpenSSL) from the same run; store and container work beside
# their floors.
#   bench/compare.sh [BUILD_DIR] [REPETITIONS]
set -euo pipefail
build=${1:-build}
repetitions=${2:-9}

# The stores of store_bench, made once per build folder (anew when one is from an older
# make_bench_store, which left no store.made).
stores=$build/bench-stores
export QLSIGN_BENCH_STORES=$stores
for size in 1000 10000; do
  if [[ ! -f $stores/$size/store.made ]]; then
    rm -rf "${stores:?}/$size"
    mkdir -p "$stores/$size" && chmod 700 "$stores/$size"
    "$build/bin/make_bench_store" "$stores/$size" "$size"
  fi
done

# The stores that store_add_bench adds to, made once per build folder like those above; the NSS
# databases beside them are made by store_add_bench itself on its first run, with certutil.
adds=$build/bench-store-add
export QLSIGN_BENCH_STORE_ADD=$adds
for size in 0 1000 2000; do
  if [[ ! -f $adds/$size/store.made ]]; then
    rm -rf "${adds:?}/$size"
    mkdir -p "$adds/$size" && chmod 700 "$adds/$size"
    "$build/bin/make_bench_store" "$adds/$size" "$size"
  fi
done

# The key containers of container_bench, made once per build folder through the platform's calls,
# and the empty platform folder that import_bench imports into.
containers=$build/bench-containers
export QLSIGN_BENCH_CONTAINERS=$containers
if [[ ! -f $containers/1000/containers.made ]]; then
  mkdir -p "$containers/1000" && chmod 700 "$containers/1000"
  "$build/bin/make_bench_containers" "$containers/1000" 1000
fi
export QLSIGN_BENCH_IMPORT=$build/bench-import
mkdir -p "$QLSIGN_BENCH_IMPORT" && chmod 700 "$QLSIGN_BENCH_IMPORT"

for program in hash_bench cipher_bench handle_bench store_bench store_add_bench container_bench \
  import_bench signature_bench token_signature_bench pkcs11_bench; do
  "$build/bin/$program" --benchmark_repetitions="$repetitions" \
    --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null
done | awk -F, '
  # name,iterations,real_time,cpu_time,time_unit,...; names look like "BM_Md5Finish_Library/64_median"
  $1 ~ /_median"$/ {
    name = $1; gsub(/"/, "", name); sub(/_median$/, "", name); sub(/^BM_/, "", name)
    scale = ($5 == "ms") ? 1e6 : ($5 == "us") ? 1e3 : 1
    split(name, parts, "/"); arg = (parts[2] == "") ? "-" : parts[2]
    n = split(parts[1], words, "_"); side = words[n]; work = substr(parts[1], 1, length(parts[1]) - length(side) - 1)
    key = work " " arg
    if (!(key in seen)) { seen[key] = 1; order[++count] = key }
    ns[key, side] = $4 * scale
    real[key, side] = $3 * scale
    if ($5 == "ms") in_ms[key] = 1
  }
  # Container work has a floor of its own; it and the import (timed in ms) write to disk and wait
  # for it, so they are compared by the clock, not by CPU time.
  function own_floor(key) { return key !~ /^StoreWalk / && real[key, "Floor"] != "" }
  function by_clock(key) { return own_floor(key) || (key in in_ms) && real[key, "OpenSsl"] != "" }
  # Signing through a token beside the software provider: the same export, another provider.
  function by_provider(key) { return ns[key, "Software"] != "" }
  # On a PKCS #11 token: the export beside bare PKCS #11, and the store with a card and without.
  function on_card(key) { return ns[key, "Pkcs11"] != "" || ns[key, "WithoutCard"] != "" }
  # One addition per process, beside the start of the program, an append + fsync and NSS: by the clock.
  function one_add(key) { return real[key, "Append"] != "" || real[key, "Start"] != "" }
  # Many files added in one command, beside one write + fsync of their bytes: by the clock.
  function batch_add(key) { return real[key, "Write"] != "" }
  function ms(value) { return value == "" ? "-" : sprintf("%.2f", value / 1e6) }
  function ratio(a, b) { return a == "" || b == "" || b == 0 ? "-" : sprintf("%.2f", a / b) }
  END {
    printf "%-16s %8s %14s %14s %7s\n", "work", "arg", "library ns", "openssl ns", "ratio"
    for (i = 1; i <= count; i++) {
      key = order[i]; split(key, k, " ")
      if (k[1] == "StoreWalk" || by_clock(key) || by_provider(key) || on_card(key) || one_add(key) || batch_add(key) || ns[key, "OpenSsl"] == "" && ns["StoreWalk " k[2], "Floor"] != "") continue
      lib = ns[key, "Library"]; ossl = ns[key, "OpenSsl"]
      if (ossl > 0) printf "%-16s %8s %14.1f %14.1f %7.2f\n", k[1], k[2], lib, ossl, lib / ossl
      else printf "%-16s %8s %14.1f %14s %7s\n", k[1], k[2], lib, "-", "-"
    }
    header = 0
    for (i = 1; i <= count; i++) {
      key = order[i]; split(key, k, " ")
      floor = ns["StoreWalk " k[2], "Floor"]; naive = ns["StoreWalk " k[2], "Naive"]
      if (k[1] == "StoreWalk" || by_clock(key) || one_add(key) || batch_add(key) || ns[key, "OpenSsl"] != "" || floor == "") continue
      if (!header++) printf "\n%-16s %8s %12s %12s %12s %9s %9s\n", "store work", "certs", "library ms", "floor ms", "naive ms", "/floor", "naive/lib"
      lib = ns[key, "Library"]
      printf "%-16s %8s %12.2f %12.2f %12.2f %9.2f %9.1f\n", k[1], k[2], lib / 1e6, floor / 1e6, naive / 1e6, lib / floor, naive / lib
    }
    header = 0
    for (i = 1; i <= count; i++) {
      key = order[i]; split(key, k, " ")
      if (!own_floor(key)) continue
      if (!header++) printf "\n%-16s %10s %12s %12s %9s\n", "container work", "containers", "library ms", "floor ms", "/floor"
      lib = real[key, "Library"]; floor = real[key, "Floor"]
      if (lib != "") printf "%-16s %10s %12.2f %12.2f %9.2f\n", k[1], k[2], lib / 1e6, floor / 1e6, lib / floor
      else printf "%-16s %10s %12s %12.2f %9s\n", k[1], k[2], "-", floor / 1e6, "-"
    }
    header = 0
    for (i = 1; i <= count; i++) {
      key = order[i]; split(key, k, " ")
      if (own_floor(key) || !by_clock(key)) continue
      if (!header++) printf "\n%-16s %10s %12s %12s %9s\n", "import", "file", "library ms", "openssl ms", "ratio"
      lib = real[key, "Library"]; ossl = real[key, "OpenSsl"]
      if (lib != "") printf "%-16s %10s %12.2f %12.2f %9.2f\n", k[1], k[2], lib / 1e6, ossl / 1e6, lib / ossl
      else printf "%-16s %10s %12s %12.2f %9s\n", k[1], k[2], "-", ossl / 1e6, "-"
    }
    header = 0
    for (i = 1; i <= count; i++) {
      key = order[i]; split(key, k, " ")
      if (!by_provider(key)) continue
      if (!header++) printf "\n%-16s %8s %12s %12s %9s\n", "token work", "bytes", "token ns", "software ns", "ratio"
      printf "%-16s %8s %12.1f %12.1f %9.2f\n", k[1], k[2], ns[key, "Token"], ns[key, "Software"], ns[key, "Token"] / ns[key, "Software"]
    }
    header = 0
    for (i = 1; i <= count; i++) {
      key = order[i]; split(key, k, " ")
      if (!on_card(key)) continue
      if (!header++) printf "\n%-16s %8s %12s %12s %9s\n", "card work", "bytes", "library ns", "base ns", "ratio"
      lib = ns[key, "Pkcs11"] != "" ? ns[key, "Library"] : ns[key, "WithCard"]
      base = ns[key, "Pkcs11"] != "" ? ns[key, "Pkcs11"] : ns[key, "WithoutCard"]
      printf "%-16s %8s %12.1f %12.1f %9.2f\n", k[1], k[2], lib, base, lib / base
    }
    header = 0
    for (i = 1; i <= count; i++) {
      key = order[i]; split(key, k, " ")
      if (!one_add(key)) continue
      if (!header++) printf "\n%-16s %8s %9s %9s %9s %9s %8s %9s %9s\n", "one add/process", "certs", "qlsign ms", "start ms", "append ms", "nss ms", "/nss", "-start", "/append"
      lib = real[key, "Library"]; start = real[key, "Start"]; append = real[key, "Append"]; nss = real[key, "Nss"]
      work = (lib != "" && start != "") ? lib - start : ""
      printf "%-16s %8s %9s %9s %9s %9s %8s %9s %9s\n", k[1], k[2], ms(lib), ms(start), ms(append), ms(nss), ratio(lib, nss), ms(work), ratio(work, append)
    }
    header = 0
    for (i = 1; i <= count; i++) {
      key = order[i]; split(key, k, " ")
      if (!batch_add(key)) continue
      if (!header++) printf "\n%-16s %8s %9s %9s %9s %9s %9s\n", "batch add", "files", "qlsign ms", "start ms", "write ms", "/write", "-start/w"
      lib = real[key, "Library"]; write = real[key, "Write"]; start = real["StoreAdd 0", "Start"]
      work = (lib != "" && start != "") ? lib - start : ""
      printf "%-16s %8s %9s %9s %9s %9s %9s\n", k[1], k[2], ms(lib), ms(start), ms(write), ratio(lib, write), ratio(work, write)
    }
  }'
