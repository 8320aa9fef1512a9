#!/usr/bin/env bash
# Installs what building and testing Lanthorn needs on a fresh Debian machine.
# Does nothing when everything is already there.
set -euo pipefail
# The tests with real clients use telnet, socat, Node.js (xterm.js) and
# Chromium (the web wall, driven by playwright-core from npm); the web wall
# serves with libmicrohttpd; the fuzz targets use clang's libFuzzer;
# bench/run.sh draws its charts with matplotlib and counts instructions with
# valgrind; the tests of nodes on several machines run a GlusterFS server and
# its FUSE clients in network namespaces (iproute2), cutting a client off with
# nftables; the Debian package is built with debhelper and checked with
# lintian, its units with systemd's tools (systemd-analyze,
# systemd-socket-activate). `tools/setup.sh --ceph` adds CephFS for the
# benchmark's bed.
packages=(cmake ninja-build g++ make libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev
          tmux telnet socat clang libclang-rt-14-dev libmicrohttpd-dev pkg-config chromium python3
          python3-matplotlib valgrind glusterfs-server glusterfs-client nftables iproute2
          dpkg-dev debhelper lintian systemd)
[ "${1:-}" = --ceph ] && packages+=(ceph-mon ceph-osd ceph-mds ceph-fuse)
command -v node >/dev/null 2>&1 || packages+=(nodejs npm)
# One query for all of them (the demo runs this every time).
installed=" $(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${packages[@]}" 2>/dev/null |
  awk '$2 == "installed" { printf "%s ", $1 }') "
missing=()
for p in "${packages[@]}"; do
  case $installed in *" $p "*) ;; *) missing+=("$p") ;; esac
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi
