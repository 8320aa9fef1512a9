"""The distributed bed for the benchmarks: one GlusterFS volume seen through
two client mounts, each standing for a machine (tests/distributed/bed.sh
builds it), and what the benchmarks ask of it: where the mounts are, whether
locks are left on a file, and the file server's own count of the requests it
served (GlusterFS's volume profile).
"""
import fcntl
import os
import shutil
import struct
import subprocess

F_OFD_GETLK = 36


def bed_script(root):
    """The bed's script: $LANTHORN_BED_SCRIPT, else the tests' own."""
    return os.environ.get("LANTHORN_BED_SCRIPT") or os.path.join(root, "tests", "distributed",
                                                                  "bed.sh")


class Bed:
    def __init__(self, script, directory):
        self.script = script
        self.dir = directory
        self.env = {}

    def probe(self):
        """None when a bed can start here, else why not."""
        if not os.path.exists(self.script):
            return "no bed script (%s)" % self.script
        p = subprocess.run(["bash", self.script, "probe"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, text=True)
        return None if p.returncode == 0 else (p.stderr.strip() or "probe exit %d" % p.returncode)

    def up(self):
        os.makedirs(self.dir, exist_ok=True)
        subprocess.run(["bash", self.script, "up", self.dir], check=True)
        with open(os.path.join(self.dir, "bed.env")) as f:
            for l in f:
                k, _, v = l.strip().partition("=")
                if k:
                    self.env[k] = v.strip('"')
        self.profile("start")

    def down(self):
        subprocess.run(["bash", self.script, "down", self.dir], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    def mount(self, client):
        return self.env["BED_MOUNT_" + client]

    def describe(self):
        return "%s, clients %s, server caches %s" % (self.env.get("BED_FS", "?"),
                                                     self.env.get("BED_CLIENTS", "?"),
                                                     self.env.get("BED_CACHES", "?"))

    def copy_in(self, data, client="A"):
        """A copy of the DATA directory `data` on the volume, written through
        one client; its path on each client's mount, by client."""
        name = os.path.basename(data.rstrip("/"))
        target = os.path.join(self.mount(client), name)
        if not os.path.exists(os.path.join(target, "ready")):
            shutil.rmtree(target, ignore_errors=True)
            shutil.copytree(data, target)
        return {c: os.path.join(self.mount(c), name) for c in self.env["BED_CLIENTS"].split()}

    def profile(self, what="info"):
        """The brick's request counts by kind since the last call (GlusterFS's
        volume profile, 'info incremental'); None where it cannot be read."""
        sock = os.path.join(self.dir, "run", "glusterd.socket")
        gluster = shutil.which("gluster") or "/usr/sbin/gluster"
        if self.env.get("BED_FS") != "glusterfs" or not os.path.exists(sock):
            return None
        cmd = [gluster, "--mode=script", "--glusterd-sock=" + sock, "volume", "profile",
               self.env["BED_VOLUME"]] + (["start"] if what == "start" else ["info", "incremental"])
        p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        counts = {}
        for l in p.stdout.splitlines():
            f = l.split()
            if len(f) >= 6 and f[-2].isdigit() and f[-1].isupper():
                counts[f[-1]] = counts.get(f[-1], 0) + int(f[-2])
        return counts if p.returncode == 0 else None


def locked_files(paths):
    """The files of `paths` on which some open file holds a lock, asked of the
    file's own file system (an OFD lock query over the whole file), so that
    a lock held through another client of a distributed mount shows too."""
    held = []
    for p in paths:
        try:
            fd = os.open(p, os.O_RDWR)
        except OSError:
            continue
        try:
            query = struct.pack("hhqqi4x", fcntl.F_WRLCK, os.SEEK_SET, 0, 0, 0)
            answer = fcntl.fcntl(fd, F_OFD_GETLK, query)
            if struct.unpack("hhqqi4x", answer)[0] != fcntl.F_UNLCK:
                held.append(p)
        finally:
            os.close(fd)
    return held
