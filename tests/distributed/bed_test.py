#!/usr/bin/env python3
"""The bed itself: two client mounts of one volume, whose locks exclude each
other (at any offset) and go with a killed holder, and whose reads see the
other side's writes with the bed's options; and a bed whose client hangs is
still torn down."""
import os
import signal
import subprocess
import sys
import time
import unittest

import bedlib
from bedlib import ofd_lock, ofd_unlock

HOLDER = r"""
import sys, os, time
sys.path.insert(0, %r)
from bedlib import ofd_lock
fd = os.open(sys.argv[1], os.O_RDWR)
for start in map(int, sys.argv[2:]):
    assert ofd_lock(fd, start, 1)
print("held", flush=True)
time.sleep(60)
"""


class BedTest(unittest.TestCase):
    def setUp(self):
        self.a, self.b = (bedlib.BED.mount(c) for c in "AB")

    def test_locks_exclude_across_mounts_at_any_offset(self):
        name = "LOCKS.DAT"
        with open(os.path.join(self.a, name), "wb") as f:
            f.write(b"x" * 16)
        fa = os.open(os.path.join(self.a, name), os.O_RDWR)
        fb = os.open(os.path.join(self.b, name), os.O_RDWR)
        try:
            for start in (0, 2 ** 31, 2 ** 32, 2 ** 40):
                with self.subTest(start=start):
                    self.assertTrue(ofd_lock(fa, start, 1))
                    self.assertFalse(ofd_lock(fb, start, 1))
                    self.assertTrue(ofd_lock(fb, start + 1, 1))
                    ofd_unlock(fa, start, 1)
                    self.assertTrue(ofd_lock(fb, start, 1))
                    ofd_unlock(fb, start, 2)
        finally:
            os.close(fa)
            os.close(fb)

    def test_locks_of_a_killed_holder_are_released(self):
        name = os.path.join(self.a, "KILLED.DAT")
        open(name, "wb").close()
        holder = subprocess.Popen([sys.executable, "-c", HOLDER % bedlib.HERE, name, "0", str(2 ** 32)],
                                  stdout=subprocess.PIPE, text=True)
        try:
            self.assertEqual(holder.stdout.readline().strip(), "held")
            fb = os.open(os.path.join(self.b, "KILLED.DAT"), os.O_RDWR)
            self.assertFalse(ofd_lock(fb, 0, 1))
        finally:
            holder.kill()
            holder.wait()
            holder.stdout.close()
        deadline = time.monotonic() + 10
        while not ofd_lock(fb, 0, 1) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertTrue(ofd_lock(fb, 2 ** 32, 1))
        os.close(fb)

    def test_reads_under_a_lock_see_the_other_sides_writes(self):
        # The door's pattern: the lock on one file, the data in another, both
        # files kept open between rounds.
        for n in ("T.DIA", "T.DAT"):
            open(os.path.join(self.a, n), "wb").close()
        lock_a = os.open(os.path.join(self.a, "T.DIA"), os.O_RDWR)
        lock_b = os.open(os.path.join(self.b, "T.DIA"), os.O_RDWR)
        data_a = os.open(os.path.join(self.a, "T.DAT"), os.O_RDWR)
        data_b = os.open(os.path.join(self.b, "T.DAT"), os.O_RDWR)
        stale = []
        for k in range(1, 21):
            self.assertTrue(ofd_lock(lock_a, 0, 1))
            os.pwrite(data_a, b"%08d" % k, 0)
            os.pwrite(data_a, b"+", 7 + k)
            ofd_unlock(lock_a, 0, 1)
            self.assertTrue(ofd_lock(lock_b, 0, 1))
            got = os.pread(data_b, 8, 0)
            size = os.lseek(data_b, 0, os.SEEK_END)
            ofd_unlock(lock_b, 0, 1)
            if got != b"%08d" % k or size != 8 + k:
                stale.append((k, got, size))
        for fd in (lock_a, lock_b, data_a, data_b):
            os.close(fd)
        self.assertEqual(stale, [])


class TeardownTest(unittest.TestCase):
    def test_a_bed_whose_client_hangs_is_torn_down_and_started_again(self):
        bed = bedlib.Bed(bedlib.BED.path + "-hung").up()
        try:
            client = next(p for p in os.listdir("/proc") if p.isdigit() and
                          bed.path + "/log/clientA.log" in _cmdline(p))
            os.kill(int(client), signal.SIGSTOP)  # every request on mntA now waits
            waiting = subprocess.Popen(["stat", bed.mount("A") + "/x"],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(0.5)
            self.assertIsNone(waiting.poll())
            bed.down()
            self.assertNotEqual(waiting.wait(timeout=30), 0)
            # and nothing of it is left running, not even the hung client
            self.assertFalse(_running(client))
            with open("/proc/self/mountinfo") as f:
                self.assertNotIn(bed.path + "/", f.read())
            bed.up()  # the same directory again
            with open(os.path.join(bed.mount("A"), "again"), "w") as f:
                f.write("x")
            self.assertTrue(os.path.exists(os.path.join(bed.mount("B"), "again")))
        finally:
            bed.down()


def _running(pid):
    """Alive and not a zombie (PID 1 may not reap)."""
    try:
        with open("/proc/%s/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def _cmdline(pid):
    try:
        with open("/proc/%s/cmdline" % pid, "rb") as f:
            return f.read().decode(errors="replace")
    except OSError:
        return ""


if __name__ == "__main__":
    bedlib.main()
