"""The distributed bed (bed.sh) from Python tests: up before, down after,
whatever happens, and skip (exit 77) where the kernel or the packages cannot
hold one."""
import fcntl
import os
import signal
import struct
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
BED_SH = os.path.join(HERE, "bed.sh")
SKIP = 77

F_OFD_GETLK, F_OFD_SETLK = 36, 37


def _flock(kind, start, length):
    return struct.pack("hhqqixxxx", kind, os.SEEK_SET, start, length, 0)


def ofd_lock(fd, start, length, kind=fcntl.F_WRLCK):
    """One open-file-description lock attempt; True when taken."""
    try:
        fcntl.fcntl(fd, F_OFD_SETLK, _flock(kind, start, length))
        return True
    except OSError:
        return False


def ofd_unlock(fd, start, length):
    fcntl.fcntl(fd, F_OFD_SETLK, _flock(fcntl.F_UNLCK, start, length))


def probe(fs="glusterfs"):
    """Exits 77 with the reason when no bed can start here."""
    r = subprocess.run([BED_SH, "probe", fs], stderr=subprocess.PIPE, text=True)
    if r.returncode == SKIP:
        print("SKIPPED: " + r.stderr.strip(), flush=True)
        sys.exit(SKIP)
    if r.returncode != 0:
        raise RuntimeError(r.stderr.strip())


class Bed:
    """A started bed: `mount(c)` is the shared directory as client c ('A', 'B', ...)
    sees it."""

    def __init__(self, path, *options):
        self.path = os.path.abspath(path)
        self.options = list(options)
        self.env = {}

    def up(self):
        started = time.monotonic()
        r = subprocess.run([BED_SH, "up", self.path] + self.options,
                           stderr=subprocess.PIPE, text=True)
        if r.returncode != 0:
            raise RuntimeError("bed.sh up: " + r.stderr.strip())
        self.startup_s = time.monotonic() - started
        with open(os.path.join(self.path, "bed.env")) as f:
            for line in f:
                k, _, v = line.strip().partition("=")
                self.env[k] = v.strip('"')
        return self

    def down(self):
        subprocess.run([BED_SH, "down", self.path])

    def clients(self):
        return self.env["BED_CLIENTS"].split()

    def mount(self, client):
        return self.env["BED_MOUNT_" + client]

    def command(self, *args):
        subprocess.run([BED_SH] + [args[0], self.path] + list(args[1:]), check=True)

    def cut(self, client):
        self.command("cut", client)

    def heal(self, client):
        self.command("heal", client)

    def restart(self):
        self.command("restart")

    def brick_pid(self):
        """The GlusterFS brick daemon's process id."""
        vols = os.path.join(self.path, "run", "vols")
        for root, _, files in os.walk(vols):
            for name in files:
                if name.endswith(".pid"):
                    with open(os.path.join(root, name)) as f:
                        return int(f.read().strip())
        raise RuntimeError("no brick pid file under " + vols)


def _end_on_signal(signum, frame):
    raise SystemExit(128 + signum)


def main(bed_options=(), fs=None):
    """Runs this module's tests on one bed started under the build directory's
    dfs/<test name> (or $LANTHORN_DFS_DIR/<test name>): the same directory
    every run, so a bed left by a killed run is torn down by the next one.
    $LANTHORN_BED_FS=cephfs runs them on CephFS instead of GlusterFS."""
    fs = fs or os.environ.get("LANTHORN_BED_FS") or "glusterfs"
    if fs != "glusterfs":
        bed_options = [o for o in bed_options if o not in ("--caches", "door", "off", "on")]
    probe(fs)
    for s in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(s, _end_on_signal)
    name = os.path.splitext(os.path.basename(sys.argv[0]))[0]
    root = os.environ.get("LANTHORN_DFS_DIR") or os.path.join(os.getcwd(), "dfs")
    bed = Bed(os.path.join(root, name), "--fs", fs, *bed_options)
    # Two runs of one test in one build directory would share the bed: the
    # second waits for the first.
    os.makedirs(root, exist_ok=True)
    guard = open(bed.path + ".lock", "w")
    try:
        fcntl.flock(guard, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        print("waiting for another run of this test on " + bed.path, flush=True)
        fcntl.flock(guard, fcntl.LOCK_EX)
    global BED
    BED = bed
    try:
        bed.up()
        print("bed up in %.1f s" % bed.startup_s, flush=True)
        program = unittest.main(exit=False, argv=sys.argv[:1] + sys.argv[1:], verbosity=2)
        ok = program.result.wasSuccessful()
    finally:
        bed.down()
    sys.exit(0 if ok else 1)


BED = None
