#!/bin/sh
# lanthorn-mktable from the command line: --help and --version, bad counts
# and numbers refused with the usage (exit 2), and a table written.
#   cli_test.sh PROGRAM VERSION
set -u
program=$1
version=$2
helpers=$(cd "$(dirname "$0")/../../tests/scripts" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
. "$helpers/cli_expect.sh"

expect 0 out '^usage: lanthorn-mktable DATA INDEX RECORDS' --help
expect 0 out "^lanthorn-mktable \\(Lanthorn\\) $version\$"  --version
expect 2 err '^usage: lanthorn-mktable'                    --bogus
expect 2 err 'DATA, INDEX and RECORDS'                     T.DAT T.IX
expect 2 err 'RECORDS is 0 to'                             T.DAT T.IX many
expect 2 err 'RECORD_LENGTH is 26 to'                      T.DAT T.IX 10 25
expect 2 err 'RECORD_LENGTH is 26 to'                      T.DAT T.IX 10 abc
expect 2 err 'KEY_LENGTH is 1 to 30'                       T.DAT T.IX 10 258 31
expect 2 err 'FILL is 2 to 62'                             T.DAT T.IX 10 258 23 1
expect 2 err 'DATA, INDEX and RECORDS'                     T.DAT T.IX 10 258 23 8 9
[ -e T.DAT ] || [ -e T.IX ] && fail "a refused command line wrote a file"
expect 0 out '^100 records, index root [0-9]+, 3 levels'   T.DAT T.IX 100 64 10 8
[ "$(wc -c <T.DAT)" -eq $((64 * 101)) ] || fail "T.DAT is not 101 slots of 64 bytes"
done_cases
