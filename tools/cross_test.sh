#!/usr/bin/env bash
# Cross-builds Lanthorn for 64-bit and 32-bit ARM boards (arm64, armhf) with
# Debian's cross compilers and runs the test suites under qemu-user, then
# builds each architecture's Debian package (dpkg-buildpackage -a).
# Usage: tools/cross_test.sh [arm64|armhf]...   (default: both; as root)
# Installs what it needs first: the cross compilers, qemu-user with its
# binfmt entries (so that a test that starts the door runs it under qemu
# too), and the foreign architecture's libraries (multiarch).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
arches=("$@")
[ ${#arches[@]} -gt 0 ] || arches=(arm64 armhf)
jobs=${JOBS:-$(nproc)}

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

install_for() {
  local arch=$1 triplet=$2 missing=()
  for p in "g++-$triplet" crossbuild-essential-"$arch" qemu-user qemu-user-binfmt dpkg-dev debhelper \
           cmake ninja-build pkgconf "libgtest-dev:$arch" "libgmock-dev:$arch" \
           "libmicrohttpd-dev:$arch" "pkgconf:$arch" tmux telnet socat python3; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return
  dpkg --print-foreign-architectures | grep -qx "$arch" || $sudo dpkg --add-architecture "$arch"
  $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}" >/dev/null
}

# qemu-user-binfmt's entries, registered where no systemd did it (a container).
register_binfmt() {
  local qemu=$1
  [ -e /proc/sys/fs/binfmt_misc/register ] ||
    $sudo mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
  [ -e "/proc/sys/fs/binfmt_misc/$qemu" ] ||
    $sudo /lib/systemd/systemd-binfmt "/usr/lib/binfmt.d/$qemu.conf"
}

run_arch() {
  local arch=$1 triplet qemu processor started
  triplet=$(dpkg-architecture -a "$arch" -qDEB_HOST_GNU_TYPE 2>/dev/null)
  case $arch in
    arm64) qemu=qemu-aarch64 processor=aarch64 ;;
    armhf) qemu=qemu-arm processor=arm ;;
    *) echo "unknown architecture $arch" >&2; return 2 ;;
  esac
  install_for "$arch" "$triplet"
  register_binfmt "$qemu"
  local dir=$top/build-$arch
  mkdir -p "$dir"
  cat > "$dir/toolchain.cmake" <<EOT
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR $processor)
set(CMAKE_C_COMPILER $triplet-gcc)
set(CMAKE_CXX_COMPILER $triplet-g++)
set(CMAKE_LIBRARY_ARCHITECTURE $triplet)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/$qemu)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/$triplet/pkgconfig:/usr/share/pkgconfig)
EOT
  echo "=== $arch: cross build ==="
  started=$(date +%s)
  cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$dir/toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLANTHORN_BENCH=OFF >/dev/null
  cmake --build "$dir" -j "$jobs"
  file "$dir/app/lanthorn" | sed "s|$dir/||"
  echo "$arch: built in $(( $(date +%s) - started )) s"
  echo "=== $arch: tests under $qemu ==="
  started=$(date +%s)
  # Not run here: the browser tests (they need a Chromium of the same
  # architecture) and the distributed ones (their GlusterFS bed runs natively
  # and the coherence checks are paced by two probes taking turns; emulated,
  # the probes keep another pace against the client's caches and the checks
  # come out either way). LANTHORN_QEMU_USER tells the tests what qemu-user
  # cannot do (they name it where they leave a case out).
  echo "$arch: not run under $qemu: the browser tests (no Chromium of this architecture)," \
       "the distributed tests (a native bed; their timing does not hold emulated)"
  (cd "$dir" && LANTHORN_QEMU_USER=$qemu ctest --output-on-failure -j "$jobs" \
     -E '^WallBrowser|wall_browser' -LE distributed --timeout 600) ||
    failed+=("$arch tests")
  echo "$arch: tests in $(( $(date +%s) - started )) s"
  echo "=== $arch: package ==="
  started=$(date +%s)
  local work
  work=$(mktemp -d)
  mkdir "$work/src"
  git -C "$top" ls-files -z --cached --others --exclude-standard |
    (cd "$top" && tar --null --ignore-failed-read -T - -cf -) | tar -xf - -C "$work/src"
  (cd "$work/src" && DEB_BUILD_OPTIONS=nocheck dpkg-buildpackage -a "$arch" -us -uc -b >"$work/build.log" 2>&1) ||
    { tail -40 "$work/build.log"; failed+=("$arch package"); return; }
  mkdir -p "$top/build-$arch/deb"
  cp "$work"/*.deb "$top/build-$arch/deb/"
  rm -rf "$work"
  ls "$top/build-$arch/deb"
  # The wall is in: lanthorn-console links libmicrohttpd.
  dpkg-deb -f "$top/build-$arch/deb/lanthorn_"*"_$arch.deb" Depends | grep -q libmicrohttpd ||
    { echo "$arch: the package's lanthorn-console has no web wall"; failed+=("$arch wall"); }
  echo "$arch: package in $(( $(date +%s) - started )) s"
}

failed=()
for a in "${arches[@]}"; do run_arch "$a"; done
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed: ${failed[*]}"
  exit 1
fi
