#!/bin/sh
# lanthorn-fuzz-seeds with a relative output directory, run from another
# directory: every target's corpus gets its seeds.
#   seed_writer_test.sh PROGRAM
set -u
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
ASAN_OPTIONS=detect_leaks=0 "$program" out/seeds || { echo "FAIL: exit status $?"; exit 1; }
status=0
for target in host_files menu_listing ansi key_search journal; do
  count=$(find "out/seeds/$target" -type f 2>/dev/null | wc -l)
  [ "$count" -gt 0 ] || { echo "FAIL: no seeds for $target"; status=1; }
done
[ $status -eq 0 ] && echo "seeds: ok"
exit $status
