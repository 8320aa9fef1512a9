#!/bin/sh
# The build's defaults and options as a packager meets them: a configure with
# no build type is a release build, and -DBUILD_TESTING=OFF needs no
# GoogleTest and builds no test program.
#   build_options_test.sh SOURCE_DIR
set -u
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { printf 'FAIL: %s\n' "$*"; failures=$((failures + 1)); }

cmake -S "$source_dir" -B "$work/build" -G Ninja -DBUILD_TESTING=OFF -DLANTHORN_BENCH=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$work/log" 2>&1 ||
  fail "configure without GoogleTest fails: $(tail -n 20 "$work/log")"
if [ -f "$work/build/build.ninja" ]; then
  tests=$(ninja -C "$work/build" -t targets all | grep -c '_test: ')
  [ "$tests" = 0 ] || fail "$tests test programs are built with BUILD_TESTING=OFF"
  for program in lanthorn lanthorn-console lanthorn-samplebbs lanthorn-launcher lanthorn-mktable; do
    ninja -C "$work/build" -t targets all | grep -q "/$program: \|^$program: " ||
      fail "$program is not built with BUILD_TESTING=OFF"
  done
  grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$work/build/CMakeCache.txt" ||
    fail "the default build type is not Release: $(grep '^CMAKE_BUILD_TYPE' "$work/build/CMakeCache.txt")"
fi
[ $failures -eq 0 ] && echo "build options: ok"
[ $failures -eq 0 ]
