#!/bin/sh
# After only tools/demo.sh, the README's next commands work: every program
# the README runs from build/ is one the demo builds, at that path.
#   demo_test.sh SOURCE_DIR BUILD_DIR
set -u
source_dir=$1
build=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

programs=$(sed -n 's/^programs="\(.*\)"$/\1/p' "$source_dir/tools/demo.sh")
[ -n "$programs" ] || fail "tools/demo.sh names no programs to build"
used=$(grep -o 'build/[A-Za-z0-9_/]*lanthorn[A-Za-z0-9-]*' "$source_dir/README.md" | sort -u)
[ -n "$used" ] || fail "the README runs no program from build/"
for path in $used; do
  name=${path##*/}
  case " $programs " in
    *" $name "*) ;;
    *) fail "the README runs $path, which tools/demo.sh does not build" ;;
  esac
  [ -x "$build/${path#build/}" ] || fail "$path is not where the build puts $name"
done

[ $failures -eq 0 ] && echo "demo builds: $programs"
[ $failures -eq 0 ]
