#!/bin/sh
# tools/demo.sh and the directory it is given (DEMO_DIR): a new or empty one
# is used, its own node of an earlier run is written afresh with the
# sysop's other files kept, and any other directory is refused untouched.
# The door is run with --version so that the demo ends at once.
#   demo_dir_test.sh SOURCE_DIR BUILD_DIR
set -u
source_dir=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { printf 'FAIL: %s\n' "$*"; failures=$((failures + 1)); }
demo() {
  DEMO_DIR=$1 DEMO_BUILD=$build DEMO_USERS=3 bash "$source_dir/tools/demo.sh" --version \
    >"$work/out" 2>&1
}

# Someone else's directory: refused before anything is built or written.
mkdir "$work/mine"
printf 'keep me' >"$work/mine/notes.txt"
demo "$work/mine" && fail "a directory with a file of its own is taken"
grep -q 'is not empty and not a node this demo wrote' "$work/out" || fail "no reason given: $(cat "$work/out")"
[ "$(ls -A "$work/mine")" = notes.txt ] || fail "the refused directory changed: $(ls -A "$work/mine")"
[ "$(cat "$work/mine/notes.txt")" = "keep me" ] || fail "the sysop's file changed"
printf 'x' >"$work/file"
demo "$work/file" && fail "a file is taken as the node directory"
ln -s "$work/nowhere" "$work/dangling"
demo "$work/dangling" && fail "a link to nothing is taken as the node directory"
grep -q 'is a link to nothing' "$work/out" || fail "a link to nothing: no reason given: $(cat "$work/out")"
grep -q '^demo: building ' "$work/out" && fail "a link to nothing is refused only after the build"

# A new directory, then the same node again with a file of the sysop's.
demo "$work/new/node" || fail "a new directory: $(cat "$work/out")"
grep -q '^demo: building ' "$work/out" || fail "the demo does not say that it builds: $(cat "$work/out")"
grep -q 'Lanthorn ended with exit code 0' "$work/out" || fail "the door did not run: $(cat "$work/out")"
[ -f "$work/new/node/CONFIGWC.BBS" ] && [ -f "$work/new/node/.lanthorn-demo" ] ||
  fail "no sample node written: $(ls -A "$work/new/node")"
printf '      * the last call\r\n' >"$work/new/node/ACTIVITY.LOG"
printf 'mine' >"$work/new/node/NOTES.TXT"
demo "$work/new/node" || fail "the demo's own node again: $(cat "$work/out")"
[ "$(cat "$work/new/node/NOTES.TXT")" = mine ] || fail "the sysop's file in the demo's node is gone"
[ -s "$work/new/node/ACTIVITY.LOG" ] && fail "the demo's node was not written afresh"

# An empty directory.
mkdir "$work/empty"
demo "$work/empty" || fail "an empty directory: $(cat "$work/out")"

[ $failures -eq 0 ] && echo "demo directory: ok"
[ $failures -eq 0 ]
