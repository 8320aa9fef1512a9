#!/bin/sh
# lanthorn-samplebbs from the command line: its options and values, a target
# directory that does not exist yet, the node record's speed index from
# --speed, host files kept unless --force, and a tree of nodes (--nodes)
# that the door takes node by node.
#   cli_test.sh PROGRAM DOOR VERSION
set -u
program=$1
door=$2
version=$3
helpers=$(cd "$(dirname "$0")/../../tests/scripts" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
. "$helpers/cli_expect.sh"

expect 0 out '^usage: lanthorn-samplebbs DIR' --help
expect 0 out "^lanthorn-samplebbs \\(Lanthorn\\) $version\$" --version
expect 2 err '^usage: lanthorn-samplebbs'     --nonsense
expect 2 err 'unknown option.*--users'        x --users many
expect 2 err 'unknown option.*--speed'        x --speed
expect 2 err 'unknown option.*--nodes'        x --nodes 0
expect 2 err 'unknown option.*--drive'        x --drive SS
expect 2 err 'nodes go up to 255'             x --node 250 --nodes 8
expect 2 err 'no directory given'             --remote
expect 2 err 'one directory'                  x y
[ -e --help ] || [ -e --nonsense ] || [ -e x ] && fail "an option was taken as the target directory"

# Byte 134 of node 1's record (the second 172-byte record).
speed_index() { od -An -tu1 -j $((172 * ${2:-1} + 134)) -N1 "$1/NODEINFO.DAT" | tr -d ' '; }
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

# A node already there is kept: its log, its user file and the sysop's own
# files, unless --force (which writes the sample's files only).
node=nodes/default
printf '      * an earlier call\r\n' >"$node/ACTIVITY.LOG"
printf 'mine' >"$node/NOTES.TXT"
mv "$node/DATA/USERFILE.DAT" "$node/DATA/userfile.dat"
before=$(cksum <"$node/DATA/userfile.dat")
expect 1 err '/[A-Z.]+ is already there \(and [0-9]+ more\); give --force' "$node" --users 50
grep -q 'an earlier call' "$node/ACTIVITY.LOG" || fail "the refused run changed ACTIVITY.LOG"
[ "$(cksum <"$node/DATA/userfile.dat")" = "$before" ] || fail "the refused run changed the user file"
rm "$node/ACTIVITY.LOG" "$node/CONFIGWC.BBS" "$node/CALLINFO.BBS" "$node/NODEINFO.DAT"
rm -r "$node/MENUS" "$node/HELP" "$node/DATA/USERFILE.IX" "$node/DATA/USERFILE.DIA"
expect 1 err 'DATA/userfile.dat is already there; give --force' "$node"
"$program" "$node" --users 50 --force || fail "--force exits $?"
[ -s "$node/ACTIVITY.LOG" ] && fail "--force left the old ACTIVITY.LOG"
[ "$(cat "$node/NOTES.TXT")" = mine ] || fail "--force changed a file that is not the sample's"

# A tree of three nodes: node1..node3 with their own files, one user file
# and one NODEINFO.DAT (records 0 to 3) at the top, and each node good for
# the door, with a day of time left by default.
expect 0 out '' tree --nodes 3 --drive t --users 20
for n in 1 2 3; do
  for f in CONFIGWC.BBS CALLINFO.BBS ACTIVITY.LOG; do
    [ -f "tree/node$n/$f" ] || fail "--nodes 3: no node$n/$f"
  done
  got=$(od -An -tu1 -j 11627 -N1 "tree/node$n/CONFIGWC.BBS" | tr -d ' ')
  [ "$got" = "$n" ] || fail "node$n/CONFIGWC.BBS names node $got"
done
[ -e tree/node4 ] || [ -e tree/CONFIGWC.BBS ] && fail "--nodes 3 wrote more than three nodes"
[ "$(wc -c <tree/NODEINFO.DAT)" -eq $((172 * 4)) ] || fail "NODEINFO.DAT is not four records"
[ "$(sed -n 1p tree/node2/CALLINFO.BBS)" != "$(sed -n 1p tree/node1/CALLINFO.BBS)" ] ||
  fail "nodes 1 and 2 have the same caller"
for n in 1 3; do
  out=$(cd "tree/node$n" && LANTHORN_DRIVE_T="$work/tree" LANTHORN_SCREEN=none "$door" --check)
  [ $? = 0 ] || fail "the door's check of node$n fails: $out"
  printf '%s\n' "$out" | grep -Eq "^OK +NODEINFO.DAT: T:.nodeinfo.dat \\($work/tree/NODEINFO.DAT\\): record $n read" ||
    fail "node$n: no node record $n: $out"
  printf '%s\n' "$out" | grep -Eq '^OK +time left: 14[34][0-9] minutes' ||
    fail "node$n: not a day of time left: $out"
done
expect 1 err 'is already there' tree --nodes 2

# A directory that another user can write (or owns) is refused, --force or
# not: a link put where a host file goes would be written through.
printf 'precious' >"$work/victim"
for mode in 777 1777 770; do
  mkdir -m "$mode" "shared$mode"
  # Group write counts through another group only.
  [ "$mode" = 770 ] && { chgrp 12345 shared770 2>/dev/null || { rm -r shared770; continue; }; }
  ln -s "$work/victim" "shared$mode/ACTIVITY.LOG"
  expect 1 err "shared$mode can be written by others" "shared$mode" --force
  [ "$(ls -A "shared$mode")" = ACTIVITY.LOG ] || fail "mode $mode: written into: $(ls -A "shared$mode")"
done
mkdir -m 775 ours
"$program" ours --users 3 || fail "a directory its owner's own group can write is refused"
if [ "$(id -u)" = 0 ]; then
  mkdir -m 755 theirs
  chown 12345 theirs
  expect 1 err 'theirs belongs to another user \(uid 12345\)' theirs
  [ -z "$(ls -A theirs)" ] || fail "another user's directory was written into"
fi
[ "$(cat "$work/victim")" = precious ] || fail "a planted link was written through"

# Names are shown with a terminal's escapes as '?'.
hostile=$(printf 'node\033]0;owned\007\033[2J')
"$program" "$hostile" --users 3 || fail "a directory with escapes in its name: exit $?"
expect 1 err 'node\?\]0;owned\?\?\[2J/[A-Z.]+ is already there' "$hostile"
expect 2 err 'unknown option, or a bad or missing value: -\?\[2J' "$(printf -- '-\033[2J')"
done_cases
