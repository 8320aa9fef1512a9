#!/usr/bin/env bash
# Builds Lanthorn and its tools (the launcher and the others the README uses
# next), writes a sample node directory and runs the door there in this
# terminal as a local call: the banner, the menu, the status line, and
# afterwards the exit code and the activity-log line.
#
#   tools/demo.sh [--plain] [menu]      (environment: DEMO_DIR, DEMO_USERS)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
colour=--colour
if [ "${1:-}" = "--plain" ]; then colour=""; shift; fi
"$top/tools/setup.sh"
cmake -S "$top" -B "$top/build" -G Ninja >/dev/null
programs="lanthorn lanthorn-samplebbs lanthorn-launcher lanthorn-mktable lanthorn-console"
# shellcheck disable=SC2086
cmake --build "$top/build" -j "$(nproc)" --target $programs >/dev/null

node=${DEMO_DIR:-$top/sample/node1}
rm -rf "$node"
mkdir -p "$node"
"$top/build/tools/lanthorn-samplebbs" "$node" --drive S --users "${DEMO_USERS:-1000}" $colour >/dev/null

cd "$node"
set +e
LANTHORN_DRIVE_S="$node" "$top/build/app/lanthorn" "$@"
code=$?
set -e
echo
echo "Lanthorn ended with exit code $code."
echo "ACTIVITY.LOG in $node:"
cat ACTIVITY.LOG
