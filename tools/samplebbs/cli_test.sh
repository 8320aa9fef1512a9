#!/bin/sh
# lanthorn-samplebbs from the command line: --help, a target directory that
# does not exist yet, and the node record's speed index from --speed.
#   cli_test.sh PROGRAM
set -u
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

out=$("$program" --help) || fail "--help exits $?"
case $out in *usage:*) ;; *) fail "--help prints no usage: $out" ;; esac
[ -e --help ] && fail "--help was taken as the target directory"

"$program" --nonsense 2>/dev/null && fail "an unknown option is accepted"
[ -e --nonsense ] && fail "an unknown option was taken as the target directory"

# Byte 134 of node 1's record (the second 172-byte record).
speed_index() { od -An -tu1 -j $((172 + 134)) -N1 "$1/NODEINFO.DAT" | tr -d ' '; }
for case in "2400 2" "19200 5" "38400 6"; do
  set -- $case
  "$program" "nodes/speed$1" --remote --speed "$1" --users 3 ||
    fail "--speed $1 into a missing directory exits $?"
  [ -f "nodes/speed$1/NODEINFO.DAT" ] || { fail "--speed $1: no NODEINFO.DAT"; continue; }
  got=$(speed_index "nodes/speed$1")
  [ "$got" = "$2" ] || fail "--speed $1: speed index $got, not $2"
done
"$program" nodes/default --users 3 && [ "$(speed_index nodes/default)" = 5 ] ||
  fail "the default speed (19200) is not index 5"

[ $failures -eq 0 ] && echo "lanthorn-samplebbs command line: ok"
[ $failures -eq 0 ]
