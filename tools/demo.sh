#!/usr/bin/env bash
# Builds Lanthorn and its tools (the launcher and the others the README uses
# next), writes a sample node directory and runs the door there in this
# terminal as a local call: the banner, the menu, the status line, and
# afterwards the exit code and the activity-log line.
#
#   tools/demo.sh [--plain] [menu]   (environment: DEMO_DIR, DEMO_USERS, DEMO_BUILD)
#
# DEMO_DIR (default sample/node1) must be new, empty, or a node this demo
# wrote before (it holds .lanthorn-demo): the demo writes its sample files
# there and nothing else, and never removes a file.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${DEMO_BUILD:-$top/build}
colour=--colour
if [ "${1:-}" = "--plain" ]; then colour=""; shift; fi
say() { echo "demo: $*"; }

default_node=$top/sample/node1
node=${DEMO_DIR:-$default_node}
marker=.lanthorn-demo
again=""
# Only the sample's own names, at the default place: an earlier demo's node
# from before the marker.
earlier_demo() {
  [ "$node" = "$default_node" ] &&
    [ -z "$(ls -A "$node" | grep -Ev '^(ACTIVITY\.LOG|CALLINFO\.BBS|CONFIGWC\.BBS|NODEINFO\.DAT|DATA|HELP|MENUS)$')" ]
}
if [ -L "$node" ] && [ ! -e "$node" ]; then
  say "$node is a link to nothing; set DEMO_DIR to a new or empty directory" >&2
  exit 1
fi
if [ -e "$node" ] && [ ! -d "$node" ]; then
  say "$node is not a directory; set DEMO_DIR to a new or empty directory" >&2
  exit 1
fi
if [ -d "$node" ] && [ -n "$(ls -A "$node")" ]; then
  if [ ! -f "$node/$marker" ] && ! earlier_demo; then
    say "$node is not empty and not a node this demo wrote; set DEMO_DIR to a new or empty directory" >&2
    exit 1
  fi
  again=--force  # the demo's own node: its sample files are written afresh
fi

say "checking what the build needs (tools/setup.sh installs what is missing)"
"$top/tools/setup.sh"
programs="lanthorn lanthorn-samplebbs lanthorn-launcher lanthorn-mktable lanthorn-console"
say "building $programs in $build"
say "(a minute or so the first time on four cores, several on two; later runs are quick)"
mkdir -p "$build"
log=$build/demo-build.log
[ -f "$build/CMakeCache.txt" ] || cmake -S "$top" -B "$build" -G Ninja >"$log" 2>&1 ||
  { cat "$log" >&2; exit 1; }
# shellcheck disable=SC2086
cmake --build "$build" -j "$(nproc)" --target $programs >"$log" 2>&1 || { tail -n 40 "$log" >&2; exit 1; }
rm -f "$log"

mkdir -p "$node"
node=$(cd "$node" && pwd)
say "writing the sample node in $node"
# shellcheck disable=SC2086
"$build/tools/lanthorn-samplebbs" "$node" --drive S --users "${DEMO_USERS:-1000}" $colour $again >/dev/null
echo "A sample node written by tools/demo.sh; it rewrites its own files here." >"$node/$marker"

say "starting the door as a local call (a menu letter chooses, ? is help, Ctrl-C is the sysop's break)"
cd "$node"
set +e
LANTHORN_DRIVE_S="$node" "$build/app/lanthorn" "$@"
code=$?
set -e
echo
echo "Lanthorn ended with exit code $code."
echo "ACTIVITY.LOG in $node:"
cat ACTIVITY.LOG
