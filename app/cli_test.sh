#!/bin/sh
# The door's command line: --help and --version, an unknown option refused
# with exit code 0 (the host's batch file reads 1 to 26 as a choice), and
# --check with and without a node directory.
#   cli_test.sh LANTHORN LANTHORN-SAMPLEBBS VERSION
set -u
program=$1
samplebbs=$2
version=$3
helpers=$(cd "$(dirname "$0")/../tests/scripts" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
. "$helpers/cli_expect.sh"
unset LANTHORN_COM1 LANTHORN_COM2 LANTHORN_COM3 LANTHORN_COM4
export LANTHORN_SCREEN=none LANTHORN_CONSOLE=off

"$samplebbs" node --drive S --users 3 >/dev/null || fail "the sample node was not written"
export LANTHORN_DRIVE_S="$work/node"

expect 0 out '^Usage: lanthorn \[menu\]'      --help
expect 0 out "^Lanthorn v1.00s\$"              --version
expect 0 out "^lanthorn $version\$"            --version
expect 0 err 'unknown option -h$'             -h
expect 0 err '^Usage: lanthorn'               -h
expect 0 err 'unknown option --chek$'         --chek
expect 0 err 'unknown option -$'              -
expect 0 out '^OK +menu file: S:.MENUS.Lanthorn.BBS'   --check node
expect 0 out '^OK +menu file'                 --check ./node Lanthorn
expect 1 out "^FAIL +menu file: S:.MENUS.NOSUCH.BBS \\($work/node/MENUS/NOSUCH.BBS\\) not found"   --check node NOSUCH
expect 1 out '^FAIL +node directory: missing/node: No such file'  --check missing/node
expect 2 err 'takes a node directory and a menu name' --check node Lanthorn extra
expect 2 err 'takes a node directory and a menu name' --check --verbose
# A minute is "1 minute".
"$samplebbs" short --drive S --users 3 --minutes 1 >/dev/null || fail "no node with a minute left"
out=$(cd short && LANTHORN_DRIVE_S="$work/short" "$program" --check)
printf '%s\n' "$out" | grep -Eq '^OK +time left: (1 minute|0 minutes)$' ||
  fail "a minute left is not told as one: $(printf '%s\n' "$out" | grep 'time left')"
rm -r short
# Nothing of the above wrote a file where it ran.
[ "$(ls -A "$work" | grep -v '^\.')" = node ] || fail "files were made: $(ls -A "$work")"
# In the node directory a lone name is the menu, as before.
cd node && expect 0 out '^OK +menu file: S:.MENUS.Lanthorn.BBS' --check Lanthorn
cd "$work" || exit 1
# With the line on the standard streams, the refusal is silent.
LANTHORN_COM1=stdio "$program" --chek >"$work/.o" 2>&1
[ $? = 0 ] && [ ! -s "$work/.o" ] || fail "--chek with LANTHORN_COM1=stdio wrote: $(cat "$work/.o")"
done_cases
