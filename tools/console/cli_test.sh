#!/bin/sh
# lanthorn-console from the command line: --help and --version, every bad
# option, value or combination refused with the usage and exit status 2,
# and the list of an empty console directory.
#   cli_test.sh PROGRAM VERSION
set -u
program=$1
version=$2
helpers=$(cd "$(dirname "$0")/../../tests/scripts" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
. "$helpers/cli_expect.sh"
mkdir -m 0700 "$work/consoles"
export LANTHORN_CONSOLE_DIR="$work/consoles"

expect 0 out '^usage: lanthorn-console'               --help
expect 0 out '^usage: lanthorn-console'               -h
expect 0 out "^lanthorn-console \\(Lanthorn\\) $version\$" --version
expect 0 out "^lanthorn-console \\(Lanthorn\\) $version\$" 1 --version
expect 2 err 'unknown option -x'                      -x
expect 2 err '^usage: lanthorn-console'               --bogus
expect 2 err 'a node number is 0 to 255, not 256'     256
expect 2 err 'a node number is 0 to 255, not abc'     --watch abc
expect 2 err '--watch wants a node number'            --watch
expect 2 err 'one node number'                        1 2
expect 2 err 'one node number'                        1 --watch 2
expect 2 err '--list takes no node number'            --list 3
expect 2 err 'go with --web'                          --web-keys
expect 2 err 'go with --web'                          1 --allow-remote
expect 2 err 'no --list or node'                      --web 8080 1
expect 2 err '--web wants'                            --web
if "$program" --web abc 2>&1 | grep -q 'built without the web wall'; then
  echo "lanthorn-console is built without the web wall: --web's address is not checked here"
else
  expect 2 err '^usage: lanthorn-console'             --web abc
  expect 2 err '^usage: lanthorn-console'             --web 127.0.0.1:99999
fi
expect 0 out 'No node is running'                     --list
expect 0 out 'No node is running'
done_cases
