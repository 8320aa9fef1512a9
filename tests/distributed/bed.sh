#!/usr/bin/env bash
# A shared directory seen from several machines, on this one: a file server in a
# network namespace of its own and client mounts in one namespace each, joined
# by a bridge, for the cross-machine tests and benchmarks.
#
#   bed.sh probe                      exit 0 when a bed can start here; else 77
#                                     and the reason on standard error
#   bed.sh up DIR [options]           start a bed under DIR (an old one there is
#                                     torn down first); prints nothing
#       --fs glusterfs|cephfs         the file system (default glusterfs)
#       --clients N                   client machines, 1 to 8 (default 2)
#       --caches off|door|on          the GlusterFS client's caching: off (the
#                                     default) turns off every cache that keeps
#                                     file data, sizes or listings; door only
#                                     those the door cannot revalidate itself
#                                     (quick-read, stat-prefetch, io-cache); on
#                                     leaves it as it comes (see doc/wiring.md)
#       --volume-set KEY=VALUE        one more GlusterFS volume option (repeatable)
#       --mount-options OPTS          GlusterFS mount options in place of ours
#   bed.sh down DIR                   unmount, stop every daemon, delete the
#                                     namespaces and DIR's state; safe to repeat,
#                                     safe on a half-started or crashed bed
#   bed.sh cut DIR CLIENT             client CLIENT (A, B, ...) loses the server:
#                                     nftables drops its packets both ways
#   bed.sh heal DIR CLIENT            undoes cut
#   bed.sh set DIR KEY=VALUE          sets a GlusterFS volume option on the running
#                                     bed and waits for every client to take it
#   bed.sh restart DIR                stops the server's daemons and starts them
#                                     again (GlusterFS: glusterd and the brick;
#                                     CephFS: the monitor and the MDS, not the
#                                     OSD, whose store is in memory)
#   bed.sh exec DIR CLIENT CMD...     runs CMD in that client's network namespace
#
# After up, DIR/bed.env (shell syntax) says what was built:
#   BED_FS=glusterfs  BED_CLIENTS="A B"  BED_MOUNT_A=DIR/mntA  BED_NETNS_A=...
#   BED_SERVER=10.214.N.1  BED_SERVER_NETNS=...
# DIR/mntA, DIR/mntB ... are one directory seen through each client. The mounts
# live in the caller's mount namespace (the client daemons are started with
# nsenter --net only), so any process here may use them: a process using
# DIR/mntA stands for a program on machine A. Several beds may run at once
# under different DIRs; each takes a free number N for its namespaces and its
# 10.214.N.0/24 subnet (no route leaves the bridge).
#
# For a benchmark: `bed.sh up DIR --clients 2` (the default, all client
# caching off) or `--caches door` (the recipe in doc/wiring.md), lay the node
# directories out under DIR/mntA, start the doors of machine A with paths
# under DIR/mntA and those of machine B under DIR/mntB, and end with
# `bed.sh down DIR` in a trap. GlusterFS starts in 2 to 4 s, CephFS in about 7.
#
# Needs root, /dev/fuse, iproute2, nftables, util-linux and glusterfs-server +
# glusterfs-client (tools/setup.sh installs them), or for cephfs ceph-mon
# ceph-osd ceph-mds ceph-fuse (tools/setup.sh --ceph). Exit codes: 0 done,
# 77 cannot run here, anything else a failure (up tears down what it started).
set -euo pipefail
PATH=/usr/sbin:/sbin:$PATH

die() { echo "bed.sh: $*" >&2; exit 1; }
cannot() { echo "bed.sh: cannot run here: $*" >&2; exit 77; }

# Running and not a zombie: PID 1 may not reap exited daemons.
alive() {
  local s
  s=$(ps -o stat= -p "$1" 2>/dev/null || true)
  [ -n "$s" ] && [ "${s#Z}" = "$s" ]
}

stop_pids() {
  local p left
  [ $# -gt 0 ] || return 0
  kill "$@" 2>/dev/null || true
  kill -CONT "$@" 2>/dev/null || true  # a stopped one takes the signal now
  for _ in $(seq 50); do
    left=()
    for p in "$@"; do alive "$p" && left+=("$p"); done
    [ ${#left[@]} -eq 0 ] && return 0
    sleep 0.1
  done
  kill -9 "${left[@]}" 2>/dev/null || true
}

probe() {
  [ "$(id -u)" -eq 0 ] || cannot "needs root"
  [ -c /dev/fuse ] || cannot "no /dev/fuse"
  { exec 9<>/dev/fuse; } 2>/dev/null || cannot "/dev/fuse cannot be opened"
  exec 9>&-
  grep -qw fuse /proc/filesystems || modprobe fuse 2>/dev/null || true
  grep -qw fuse /proc/filesystems || cannot "the kernel has no FUSE"
  local fs=${1:-glusterfs} n=lzbprobe$$
  case $fs in
    glusterfs) command -v glusterd >/dev/null && command -v glusterfs >/dev/null ||
                 cannot "glusterfs-server and glusterfs-client are not installed (tools/setup.sh)" ;;
    cephfs) command -v ceph-mon >/dev/null && command -v ceph-fuse >/dev/null ||
              cannot "the ceph packages are not installed (tools/setup.sh --ceph)" ;;
    *) die "unknown file system $fs" ;;
  esac
  command -v nft >/dev/null || cannot "nftables is not installed (tools/setup.sh)"
  ip netns add "$n" 2>/dev/null || cannot "network namespaces cannot be made"
  ip netns del "$n"
}

load() {
  D=$(realpath -m "$1")
  ENV=$D/bed.env
  [ -f "$ENV" ] || return 1
  # shellcheck disable=SC1090
  . "$ENV"
}

client_netns() {
  local v=BED_NETNS_$1
  [ -n "${!v:-}" ] || die "no client $1 in this bed"
  echo "${!v}"
}

# ---------------------------------------------------------------- network

take_number() {
  # First free number from one derived from DIR, so that the same DIR tends
  # to get the same names; ip netns add is the atomic claim.
  local start n
  start=$(( $(printf '%s' "$D" | cksum | cut -d' ' -f1) % 240 + 10 ))
  for i in $(seq 0 239); do
    n=$(( (start - 10 + i) % 240 + 10 ))
    if ip netns add "lzb$n-s" 2>/dev/null; then echo "$n"; return 0; fi
  done
  die "no free bed number"
}

net_up() {
  local n=$1 c i=2 s=lzb$1-s
  ip -n "$s" link set lo up
  ip -n "$s" link add br0 type bridge
  ip -n "$s" addr add "10.214.$n.1/24" dev br0
  ip -n "$s" link set br0 up
  for c in $CLIENTS; do
    local ns=lzb$n-$(echo "$c" | tr A-Z a-z)
    ip netns add "$ns"
    echo "BED_NETNS_$c=$ns" >> "$ENV"
    ip -n "$ns" link set lo up
    ip -n "$ns" link add eth0 type veth peer name "v$c" netns "$s"
    ip -n "$s" link set "v$c" master br0 up
    ip -n "$ns" addr add "10.214.$n.$i/24" dev eth0
    ip -n "$ns" link set eth0 up
    i=$((i + 1))
  done
}

cut_client() {
  nsenter --net="/run/netns/$(client_netns "$1")" nft -f - <<EOF
table inet lanthorn_cut {
  chain in { type filter hook input priority 0; policy accept; ip saddr $BED_SERVER drop; }
  chain out { type filter hook output priority 0; policy accept; ip daddr $BED_SERVER drop; }
}
EOF
}

heal_client() {
  nsenter --net="/run/netns/$(client_netns "$1")" nft delete table inet lanthorn_cut 2>/dev/null || true
}

# ---------------------------------------------------------------- GlusterFS

gcli() { timeout 60 gluster --mode=script --glusterd-sock="$D/run/glusterd.socket" "$@"; }

gluster_start_glusterd() {
  nsenter --net="/run/netns/$BED_SERVER_NETNS" /usr/sbin/glusterd -f "$D/glusterd.vol" \
    -p "$D/run/glusterd.pid" -l "$D/log/glusterd.log"
  for _ in $(seq 200); do gcli volume info >/dev/null 2>&1 && return 0; sleep 0.05; done
  die "glusterd did not answer (see $D/log/glusterd.log)"
}

gluster_up() {
  local vol=$BED_VOLUME
  mkdir -p "$D/brick" "$D/state" "$D/run" "$D/log"
  # glusterd with its state, sockets and logs under DIR, not in /var.
  cp -r /var/lib/glusterd/groups "$D/state/" 2>/dev/null || true
  sed -e "s|option working-directory .*|option working-directory $D/state\n    option run-directory $D/run\n    option glusterd-sockfile $D/run/glusterd.socket|" \
      /etc/glusterfs/glusterd.vol > "$D/glusterd.vol"
  gluster_start_glusterd
  gcli volume create "$vol" "$BED_SERVER:$D/brick" force >/dev/null
  # The client's caching translators each break one node's view of another's
  # writes; doc/wiring.md says which and why.
  local off=()
  case $CACHES in
    off) off=(quick-read stat-prefetch io-cache write-behind read-ahead readdir-ahead) ;;
    door) off=(quick-read stat-prefetch io-cache) ;;
  esac
  for o in "${off[@]}"; do
    gcli volume set "$vol" "performance.$o" off >/dev/null
  done
  for kv in "${VOLUME_SET[@]}"; do
    gcli volume set "$vol" "${kv%%=*}" "${kv#*=}" >/dev/null
  done
  gcli volume start "$vol" >/dev/null
  local opts=$MOUNT_OPTIONS
  if [ -z "$opts" ] && [ "$CACHES" = off ]; then
    opts=direct-io-mode=enable,attribute-timeout=0
  fi
  local c
  for c in $CLIENTS; do
    mkdir -p "$D/mnt$c"
    nsenter --net="/run/netns/$(client_netns "$c")" mount -t glusterfs \
      -o "${opts:+$opts,}log-file=$D/log/client$c.log" "$BED_SERVER:/$vol" "$D/mnt$c"
  done
}

gluster_pids() {
  # glusterd, and the brick and any helper daemons it started with our state
  cat "$D/run/glusterd.pid" 2>/dev/null || true
  find "$D/run" "$D/state" -name '*.pid' -type f -exec cat {} + 2>/dev/null || true
}

gluster_stop_server() {
  gcli volume stop "$BED_VOLUME" force >/dev/null 2>&1 || true
  # shellcheck disable=SC2046
  stop_pids $(gluster_pids | sort -u)
}

gluster_restart() {
  local pids
  pids=$(gluster_pids | sort -u)
  # shellcheck disable=SC2086
  stop_pids $pids
  # A stopped daemon may stay a zombie, which glusterd would take for a
  # running brick: its pid files go.
  find "$D/run" "$D/state" -name '*.pid' -type f -delete 2>/dev/null || true
  gluster_start_glusterd
  gcli volume start "$BED_VOLUME" force >/dev/null
  for _ in $(seq 100); do
    gcli volume status "$BED_VOLUME" --xml 2>/dev/null | grep -q '<status>1</status>' && return 0
    sleep 0.1
  done
  tail -n 20 "$(brick_log)" >&2 2>/dev/null || true
  die "the brick did not come back"
}

gluster_set() {
  local c before=() i=0
  for c in $BED_CLIENTS; do before+=("$(cat "$D/mnt$c/.meta/graphs/active/volfile" 2>/dev/null)"); done
  gcli volume set "$BED_VOLUME" "${1%%=*}" "${1#*=}" >/dev/null
  for c in $BED_CLIENTS; do
    for _ in $(seq 100); do
      [ "$(cat "$D/mnt$c/.meta/graphs/active/volfile" 2>/dev/null)" != "${before[$i]}" ] && break
      sleep 0.1
    done
    i=$((i + 1))
  done
}

brick_log() { echo "/var/log/glusterfs/bricks/$(echo "${D#/}" | tr / -)-brick.log"; }

gluster_down() {
  gluster_stop_server
  rm -f "$(brick_log)"
}

# ---------------------------------------------------------------- CephFS

cephc() { timeout 30 nsenter --net="/run/netns/$BED_SERVER_NETNS" ceph -c "$D/ceph/ceph.conf" --connect-timeout 10 "$@"; }

ceph_up() {
  local C=$D/ceph fsid uuid id c
  mkdir -p "$C/mon-a" "$C/osd-0" "$C/mds-a" "$C/run" "$C/log"
  fsid=$(cat /proc/sys/kernel/random/uuid)
  cat > "$C/ceph.conf" <<EOF
[global]
fsid = $fsid
mon host = $BED_SERVER:6789
mon initial members = a
auth cluster required = none
auth service required = none
auth client required = none
ms bind msgr2 = false
osd pool default size = 1
osd pool default min size = 1
mon allow pool size one = true
mon warn on pool no redundancy = false
osd objectstore = memstore
memstore device bytes = 2147483648
osd crush chooseleaf type = 0
run dir = $C/run
log file = $C/log/\$name.log
mon cluster log file = $C/log/ceph.log
admin socket = $C/run/\$name.asok
pid file = $C/run/\$name.pid
mon data = $C/mon-\$id
osd data = $C/osd-\$id
mds data = $C/mds-\$id
keyring = $C/keyring
EOF
  ceph-authtool --create-keyring "$C/keyring" --gen-key -n mon. --cap mon 'allow *' >/dev/null
  monmaptool --create --add a "$BED_SERVER:6789" --fsid "$fsid" "$C/monmap" >/dev/null
  ceph-mon -c "$C/ceph.conf" --mkfs -i a --monmap "$C/monmap" --keyring "$C/keyring"
  # Every ceph command runs in the server's namespace (from outside,
  # ceph-osd --mkfs hangs).
  nsenter --net="/run/netns/$BED_SERVER_NETNS" ceph-mon -c "$C/ceph.conf" -i a
  uuid=$(cat /proc/sys/kernel/random/uuid)
  id=$(cephc osd new "$uuid")
  timeout 60 nsenter --net="/run/netns/$BED_SERVER_NETNS" ceph-osd -c "$C/ceph.conf" -i "$id" \
    --mkfs --osd-uuid "$uuid" 2>/dev/null
  nsenter --net="/run/netns/$BED_SERVER_NETNS" ceph-osd -c "$C/ceph.conf" -i "$id" 2>/dev/null
  cephc osd pool create cephfs_metadata 8 >/dev/null 2>&1
  cephc osd pool create cephfs_data 8 >/dev/null 2>&1
  cephc fs new cephfs cephfs_metadata cephfs_data >/dev/null 2>&1
  nsenter --net="/run/netns/$BED_SERVER_NETNS" ceph-mds -c "$C/ceph.conf" -i a >/dev/null 2>&1
  for _ in $(seq 150); do cephc mds stat 2>/dev/null | grep -q 'up:active' && break; sleep 0.2; done
  for c in $CLIENTS; do
    mkdir -p "$D/mnt$c"
    timeout 60 nsenter --net="/run/netns/$(client_netns "$c")" \
      ceph-fuse -c "$C/ceph.conf" --id admin --pid-file "$C/run/fuse-$c.pid" \
      -m "$BED_SERVER:6789" "$D/mnt$c" >/dev/null 2>&1
  done
}

ceph_server_pids() {
  local f
  for f in "$D"/ceph/run/mds.*.pid "$D"/ceph/run/osd.*.pid "$D"/ceph/run/mon.*.pid; do
    [ -f "$f" ] && cat "$f"
  done 2>/dev/null || true
}

ceph_down() {
  local f p
  for f in "$D"/ceph/run/fuse-*.pid; do
    [ -f "$f" ] || continue
    p=$(cat "$f")
    # the clients end by themselves once unmounted, while the MDS is up
    for _ in $(seq 50); do alive "$p" || break; sleep 0.1; done
    stop_pids "$p"
  done
  # shellcheck disable=SC2046
  stop_pids $(ceph_server_pids)
}

ceph_restart() {
  # The monitor and the metadata server; the OSD keeps its objects in memory
  # (memstore) and would come back empty.
  local C=$D/ceph
  # shellcheck disable=SC2046
  stop_pids $(cat "$C"/run/mds.*.pid "$C"/run/mon.*.pid 2>/dev/null)
  nsenter --net="/run/netns/$BED_SERVER_NETNS" ceph-mon -c "$C/ceph.conf" -i a
  nsenter --net="/run/netns/$BED_SERVER_NETNS" ceph-mds -c "$C/ceph.conf" -i a >/dev/null 2>&1
  for _ in $(seq 150); do cephc mds stat 2>/dev/null | grep -q 'up:active' && return 0; sleep 0.2; done
  die "the MDS did not come back"
}

# ---------------------------------------------------------------- commands

# The FUSE device (minor) of the mount on $1, from mountinfo: no look at the
# mount itself, which may hang while its server is gone.
mounted_minor() {
  awk -v m="$1" '$5 == m { split($3, d, ":"); print d[2] }' /proc/self/mountinfo | tail -n 1
}

# Ends every request of FUSE connection $1 with an error, so that nothing
# waits on a client whose server is gone (or that waits on itself).
abort_fuse() {
  local c=/sys/fs/fuse/connections
  [ -d "$c/$1" ] || grep -q " $c " /proc/self/mountinfo || mount -t fusectl fusectl "$c" 2>/dev/null || true
  [ -w "$c/$1/abort" ] && echo 1 > "$c/$1/abort" 2>/dev/null || true
}

# Daemons of this bed that no pid file names any more (a run killed while it
# started them, a helper glusterd forked): their command lines name our files.
strays() {
  local f p args
  for f in /proc/[0-9]*/cmdline; do
    p=${f#/proc/}; p=${p%/cmdline}
    args=$(tr '\0' ' ' 2>/dev/null < "$f") || continue
    case $args in
      *"$D/glusterd.vol"*|*"$D/log/"*|*"$D/brick"*|*"$D/state/"*|*"$D/run/"*|*"$D/ceph/"*)
        alive "$p" && echo "$p" ;;
    esac
  done
}

down() {
  if ! load "$1"; then
    # No bed here, but perhaps the daemons of one killed as it started.
    D=$(realpath -m "$1")
    local m
    for m in $(awk -v d="$D/mnt" 'index($5, d) == 1 { print $5 }' /proc/self/mountinfo); do
      umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || true
    done
    # shellcheck disable=SC2046
    stop_pids $(strays)
    return 0
  fi
  local c m minor
  for c in ${BED_CLIENTS:-}; do
    m=$D/mnt$c
    minor=$(mounted_minor "$m")
    [ -n "$minor" ] || continue
    if ! timeout 5 umount "$m" 2>/dev/null; then
      abort_fuse "$minor"
      umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || true
    fi
  done
  case ${BED_FS:-} in
    glusterfs) gluster_down ;;
    cephfs) ceph_down ;;
  esac
  # shellcheck disable=SC2046
  stop_pids $(strays)
  for c in ${BED_CLIENTS:-}; do
    v=BED_NETNS_$c
    [ -n "${!v:-}" ] && ip netns del "${!v}" 2>/dev/null || true
  done
  [ -n "${BED_SERVER_NETNS:-}" ] && ip netns del "$BED_SERVER_NETNS" 2>/dev/null || true
  for c in ${BED_CLIENTS:-}; do rmdir "$D/mnt$c" 2>/dev/null || true; done
  rm -rf "$D/brick" "$D/state" "$D/run" "$D/ceph" "$D/glusterd.vol" "$ENV"
}

up() {
  local dir=$1; shift
  FS=glusterfs; COUNT=2; CACHES=off; VOLUME_SET=(); MOUNT_OPTIONS=""
  while [ $# -gt 0 ]; do
    case $1 in
      --fs) FS=$2; shift ;;
      --clients) COUNT=$2; shift ;;
      --caches) CACHES=$2; shift ;;
      --volume-set) VOLUME_SET+=("$2"); shift ;;
      --mount-options) MOUNT_OPTIONS=$2; shift ;;
      *) die "unknown option $1" ;;
    esac
    shift
  done
  [[ $COUNT =~ ^[1-8]$ ]] || die "--clients takes 1 to 8"
  case $CACHES in on|door|off) ;; *) die "--caches takes off, door or on" ;; esac
  (probe "$FS")
  down "$dir"
  D=$(realpath -m "$dir"); ENV=$D/bed.env
  mkdir -p "$D"
  CLIENTS=$(echo ABCDEFGH | cut -c1-"$COUNT" | sed 's/./& /g; s/ $//')
  trap 'echo "bed.sh: up failed; tearing down" >&2; down "$D"' ERR
  local n
  n=$(take_number)
  BED_SERVER=10.214.$n.1; BED_SERVER_NETNS=lzb$n-s; BED_VOLUME=lzb$n
  cat > "$ENV" <<EOF
BED_FS=$FS
BED_CLIENTS="$CLIENTS"
BED_SERVER=$BED_SERVER
BED_SERVER_NETNS=$BED_SERVER_NETNS
BED_VOLUME=$BED_VOLUME
BED_CACHES=$CACHES
EOF
  for c in $CLIENTS; do echo "BED_MOUNT_$c=$D/mnt$c" >> "$ENV"; done
  net_up "$n"
  # shellcheck disable=SC1090
  . "$ENV"
  case $FS in
    glusterfs) gluster_up ;;
    cephfs) ceph_up ;;
  esac
  for c in $CLIENTS; do
    [ -n "$(mounted_minor "$D/mnt$c")" ] || die "client $c did not mount"
  done
  trap - ERR
}

cmd=${1:-}
[ $# -gt 0 ] && shift
case $cmd in
  probe) probe "${1:-glusterfs}" ;;
  up) [ $# -ge 1 ] || die "usage: bed.sh up DIR [options]"; up "$@" ;;
  down) [ $# -eq 1 ] || die "usage: bed.sh down DIR"; down "$1" ;;
  cut|heal)
    [ $# -eq 2 ] || die "usage: bed.sh $cmd DIR CLIENT"
    load "$1" || die "no bed in $1"
    if [ "$cmd" = cut ]; then cut_client "$2"; else heal_client "$2"; fi ;;
  restart)
    [ $# -eq 1 ] || die "usage: bed.sh restart DIR"
    load "$1" || die "no bed in $1"
    case $BED_FS in glusterfs) gluster_restart ;; cephfs) ceph_restart ;; esac ;;
  set)
    [ $# -eq 2 ] || die "usage: bed.sh set DIR KEY=VALUE"
    load "$1" || die "no bed in $1"
    [ "$BED_FS" = glusterfs ] || die "set is for GlusterFS"
    gluster_set "$2" ;;
  exec)
    [ $# -ge 3 ] || die "usage: bed.sh exec DIR CLIENT CMD..."
    load "$1" || die "no bed in $1"
    ns=$(client_netns "$2"); shift 2
    exec nsenter --net="/run/netns/$ns" "$@" ;;
  *) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2 ;;
esac
