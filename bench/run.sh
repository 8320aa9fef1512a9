#!/bin/sh
# Builds the Release build in build-bench and runs every benchmark; the
# figures are printed and written to build-bench/bench-results.json.
#   bench/run.sh [--runs N] [--only 1,2,3,4,5,6]
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target lanthorn lanthorn-samplebbs lanthorn-benchusers \
  lanthorn-lookup-bench lanthorn-bench-null lanthorn-bench-host lanthorn-console
echo "machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), kernel $(uname -r)"
exec python3 "$root/bench/door_bench.py" "$build" --json "$build/bench-results.json" "$@"
