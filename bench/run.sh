#!/bin/sh
# Builds the Release build in build-bench and runs every benchmark; the
# figures are printed and written to build-bench/bench-results.json (figures
# not taken in a run keep their last results there), then drawn as SVG
# charts in bench/.
#   bench/run.sh [--runs N] [--only 1,2,3,4,5,6]
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target lanthorn lanthorn-samplebbs lanthorn-benchusers \
  lanthorn-lookup-bench lanthorn-bench-null lanthorn-bench-host lanthorn-console \
  lanthorn-serial-bench lanthorn-bench-ptywrite
echo "machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), kernel $(uname -r), load average $(cut -d' ' -f1-3 /proc/loadavg)"
python3 "$root/bench/door_bench.py" "$build" --json "$build/bench-results.json" "$@"
# The charts need matplotlib: the first Python that has it (a Python of its
# own on the PATH may not; Debian's python3-matplotlib is in /usr/bin).
for py in python3 /usr/bin/python3; do
  if "$py" -c "import matplotlib" 2>/dev/null; then
    exec "$py" "$root/bench/charts.py" "$build/bench-results.json" "$root/bench"
  fi
done
echo "charts: not drawn (no matplotlib; tools/setup.sh installs python3-matplotlib)"
