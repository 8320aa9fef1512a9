#!/usr/bin/env bash
# Builds Lanthorn and runs every test: each fuzz target for a short bounded
# time (clang, libFuzzer), a normal build with the whole suite, the whole suite
# under AddressSanitizer + UBSan, and the serial-line and multi-node tests
# under ThreadSanitizer (the tests on a distributed file system run in the
# normal build only), and the Debian package built, linted, installed, used
# and purged (as root). Usage:
#   tools/run_tests.sh [fuzz|plain|asan|tsan|package]...
# (FUZZ_SECONDS: seconds per fuzz target, default 10.)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup.sh"
jobs=$(nproc)
modes=("$@")
[ ${#modes[@]} -gt 0 ] || modes=(fuzz plain asan tsan package)

run_mode() {
  local mode=$1 dir sanitize filter=()
  if [ "$mode" = package ]; then
    echo "=== Debian package ==="
    python3 "$top/tests/package/package_test.py" "$top"
    return
  fi
  if [ "$mode" = fuzz ]; then
    echo "=== fuzz targets ==="
    "$top/fuzz/run.sh" "${FUZZ_SECONDS:-10}"
    return
  fi
  case $mode in
    plain) dir=build; sanitize="" ;;
    asan) dir=build-asan; sanitize=address; filter=(-LE distributed) ;;
    tsan) dir=build-tsan; sanitize=thread; filter=(-L 'serial|multinode') ;;
    *) echo "unknown mode $mode" >&2; return 2 ;;
  esac
  echo "=== $mode build ==="
  cmake -S "$top" -B "$top/$dir" -G Ninja -DLANTHORN_SANITIZE="$sanitize" >/dev/null
  cmake --build "$top/$dir" -j "$jobs"
  echo "=== $mode tests ==="
  local env=(ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
             TSAN_OPTIONS=halt_on_error=1)
  (cd "$top/$dir" && env "${env[@]}" ctest --output-on-failure -j "$jobs" "${filter[@]}")
}

for m in "${modes[@]}"; do run_mode "$m"; done
