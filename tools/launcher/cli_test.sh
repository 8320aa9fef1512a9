#!/bin/sh
# lanthorn-launcher from the command line: --help, --version, bad options
# and values refused with the usage (exit 2), the door's charset names, a
# node whose drop file describes a local call refused with what to write
# instead, and the first lines of a headless launcher: the time, and how
# to reach the door's screen.
#   cli_test.sh LAUNCHER SAMPLEBBS VERSION
set -u
program=$1
samplebbs=$2
version=$3
helpers=$(cd "$(dirname "$0")/../../tests/scripts" && pwd)
work=$(mktemp -d)
launcher_pid=""
trap '[ -n "$launcher_pid" ] && kill "$launcher_pid" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work" || exit 1
. "$helpers/cli_expect.sh"
"$samplebbs" local --users 3 >/dev/null && "$samplebbs" remote --remote --users 3 >/dev/null ||
  fail "no sample nodes"

expect 0 out '^usage: lanthorn-launcher'            --help
expect 0 out '^usage: lanthorn-launcher'            -h
expect 0 out "^lanthorn-launcher \\(Lanthorn\\) $version\$" --version
expect 2 err '^usage: lanthorn-launcher'            --bogus 2323
expect 2 err 'unexpected argument: --bogus'         --bogus 2323
expect 2 err 'bad port: 99999'                      99999
expect 2 err 'no port given'                        --raw
expect 2 err 'wants cp437, utf-8 \(or utf8\) or auto' --charset latin1 2323
expect 2 err 'wants a number of calls'              --calls x 2323
expect 2 err 'node directory missing: No such file' --node missing 2323
# utf8 passes the parsing: the local node is what stops it.
expect 2 err 'describes a local call \(line 28 is "LOCAL"\).*lanthorn-samplebbs .*/local --remote --force' \
  --charset utf8 --node local 0
# A name with a terminal's escapes in it is shown with them as '?'.
hostile=$(printf 'local\033]0;owned\007\033[2J')
"$samplebbs" "$hostile" --users 3 >/dev/null || fail "no sample node with escapes in its name"
expect 2 err 'local\?\]0;owned\?\?\[2J describes a local call' --node "$hostile" 0
expect 2 err 'node directory missing\?\[2J: No such file' --node "$(printf 'missing\033[2J')" 0
expect 2 err 'unexpected argument: -\?\[2J' "$(printf -- '-\033[2J')" 0

# A headless launcher on a free port: its first lines.
"$program" --headless --node remote --calls 1 0 >"$work/started" 2>&1 &
launcher_pid=$!
tries=0
until grep -q 'see it and type on it' "$work/started" || [ $tries -ge 100 ]; do
  sleep 0.05
  tries=$((tries + 1))
done
grep -Eq '^[0-2][0-9]:[0-5][0-9]:[0-5][0-9] lanthorn-launcher: listening on 127.0.0.1:' "$work/started" ||
  fail "no time on the first line: $(cat "$work/started")"
grep -Eq 'lanthorn-console 1 from another terminal' "$work/started" ||
  fail "the headless launcher does not say how to reach node 1: $(cat "$work/started")"
done_cases
