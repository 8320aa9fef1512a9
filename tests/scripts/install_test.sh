#!/bin/sh
# cmake --install of a build tree into a temporary prefix: every program
# once (stripped, from a release build), a man page for each, and the notes
# in share/doc/lanthorn, where the door's man page says they are.
#   install_test.sh BUILD_DIR
set -u
build=$1
prefix=$(mktemp -d)
# cmake --install rewrites the build tree's install_manifest.txt: the one of
# a real installation is put back afterwards.
manifest=$build/install_manifest.txt
[ -f "$manifest" ] && cp -p "$manifest" "$prefix/.manifest"
restore() {
  if [ -f "$prefix/.manifest" ]; then cp -p "$prefix/.manifest" "$manifest"; else rm -f "$manifest"; fi
  rm -rf "$prefix"
}
trap restore EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

log=$(cmake --install "$build" --prefix "$prefix" 2>&1) || fail "cmake --install exits $?: $log"
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
for program in lanthorn lanthorn-console lanthorn-samplebbs lanthorn-launcher lanthorn-mktable; do
  count=$(printf '%s\n' "$log" | grep -c "/bin/$program\$")
  [ "$count" = 1 ] || fail "$program is installed $count times"
  [ -x "$prefix/bin/$program" ] || fail "$program is not in $prefix/bin"
  [ -f "$prefix/share/man/man1/$program.1" ] || fail "$program has no man page"
  if [ "$build_type" = Release ] && readelf -S "$prefix/bin/$program" | grep -q '\.symtab'; then
    fail "$program is installed unstripped from a release build"
  fi
done
for doc in README.md wiring.md console-protocol.md; do
  [ -f "$prefix/share/doc/lanthorn/$doc" ] || fail "$doc is not in share/doc/lanthorn"
done
[ -e "$prefix/share/doc/Lanthorn" ] && fail "documentation went to share/doc/Lanthorn"

man=$prefix/share/man/man1/lanthorn.1
if [ -f "$man" ]; then
  # The SEE ALSO section names the installed wiring notes.
  see_also=$(sed -n '/^\.SH SEE ALSO/,/^\.SH/p' "$man")
  wiring=$(printf '%s\n' "$see_also" | grep -o 'share/doc/[^ ]*wiring\.md' | head -n 1)
  if [ -z "$wiring" ]; then
    fail "the man page's SEE ALSO names no installed wiring.md: $see_also"
  elif [ ! -f "$prefix/$wiring" ]; then
    fail "the man page names $wiring, which is not installed"
  fi
  printf '%s\n' "$see_also" | grep -q README && fail "the man page still sends the reader to the README"
else
  fail "no man page at $man"
fi

[ $failures -eq 0 ] && echo "install: ok"
[ $failures -eq 0 ]
