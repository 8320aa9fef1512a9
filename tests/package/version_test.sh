#!/bin/sh
# The package's version (debian/changelog's newest entry) is the project's
# (CMakeLists.txt's project(VERSION)), which every --version prints.
#   version_test.sh SOURCE_DIR PROJECT_VERSION
set -u
changelog=$1/debian/changelog
packaged=$(sed -n '1s/^lanthorn (\([^)]*\)).*/\1/p' "$changelog")
if [ "$packaged" = "$2" ]; then
  echo "package version: $packaged"
else
  echo "FAIL: debian/changelog says '$packaged', CMakeLists.txt's project(VERSION) $2"
  exit 1
fi
