#!/bin/sh
# Builds the fuzz targets in build-fuzz (clang, libFuzzer, ASan + UBSan) and
# runs each for a bounded time.
#   fuzz/run.sh [SECONDS] [TARGET...]
# SECONDS per target, default 20 (CI); every target unless some are named.
# Crashes and hangs are kept as build-fuzz/findings/<target>/crash-* etc.;
# the exit status is non-zero when any target found one.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
seconds=${1:-20}
[ $# -gt 0 ] && shift
targets=${*:-"host_files ansi key_search journal menu_listing console_wire"}

instrument="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="$instrument" -DCMAKE_C_FLAGS="$instrument" \
  -DLANTHORN_FUZZ=ON -DLANTHORN_BENCH=OFF >/dev/null
cmake --build "$build" --target lanthorn_fuzzers

seeds="$build/seeds"
rm -rf "$seeds"
"$build/fuzz/lanthorn-fuzz-seeds" "$seeds"
# The seed writer from another directory with a relative one (also a CTest
# of this tree).
sh "$root/fuzz/seed_writer_test.sh" "$build/fuzz/lanthorn-fuzz-seeds" >/dev/null

status=0
for t in $targets; do
  corpus="$build/corpus/$t"
  findings="$build/findings/$t"
  mkdir -p "$corpus" "$findings"
  log="$build/findings/$t.log"
  echo "== $t: $seconds s"
  # -timeout: one input taking longer than 10 s is a hang.
  if ASAN_OPTIONS=detect_leaks=0 "$build/fuzz/${t}_fuzzer" "$corpus" "$seeds/$t" \
       -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
       -artifact_prefix="$findings/" -print_final_stats=1 >"$log" 2>&1; then
    :
  else
    status=1
    echo "   FINDING: see $log"
  fi
  grep -E "stat::number_of_executed_units|stat::new_units_added" "$log" | sed 's/^/   /' || true
done
exit $status
