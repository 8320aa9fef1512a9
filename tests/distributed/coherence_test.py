#!/usr/bin/env python3
"""Reads through the door's DOS services after a lock see the other machine's
writes, with the client's caches left on but for the three the door cannot
get past (quick-read, stat-prefetch, io-cache); and those, turned on, do break
them."""
import os
import signal
import subprocess
import sys
import threading
import time
import unittest

import bedlib

BUILD = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else ""
PROBE = os.path.join(BUILD, "tests", "lanthorn-coherence-probe")
DOOR = os.path.join(BUILD, "app", "lanthorn")
SAMPLEBBS = os.path.join(BUILD, "tools", "lanthorn-samplebbs")
# 32 KiB: small enough for quick-read to keep whole
PAGE, PAGES, ROUNDS = 4096, 8, 60


class Probe:
    def __init__(self, mount):
        env = {k: v for k, v in os.environ.items() if not k.startswith("LANTHORN_")}
        env["LANTHORN_DRIVE_S"] = mount
        self.proc = subprocess.Popen([PROBE], env=env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)

    def ask(self, command):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()
        return self.proc.stdout.readline().strip()

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()
        self.proc.stdout.close()


class CoherenceTest(unittest.TestCase):
    def setUp(self):
        self.a, self.b = (bedlib.BED.mount(c) for c in "AB")
        with open(os.path.join(self.a, "COH.DAT"), "wb") as f:
            f.write(b"\0" * PAGE * PAGES)
        open(os.path.join(self.a, "COH.DIA"), "wb").close()
        self.size = PAGE * PAGES
        self.writer, self.reader = Probe(self.a), Probe(self.b)
        for k in range(PAGES):  # the reader's client now holds every page
            self.reader.ask("read %d" % k)

    def tearDown(self):
        self.writer.close()
        self.reader.close()

    def rounds(self, first):
        """Writer then reader, each under the lock; the reads that were stale."""
        stale = []
        for k in range(first, first + ROUNDS):
            self.assertEqual(self.writer.ask("lock"), "ok")
            self.assertEqual(self.writer.ask("write %d" % k), "ok")
            self.size += k % 2 == 0
            self.assertEqual(self.writer.ask("unlock"), "ok")
            self.assertEqual(self.reader.ask("lock"), "ok")
            got = self.reader.ask("read %d" % k)
            self.assertEqual(self.reader.ask("unlock"), "ok")
            if got != "page %08d size %d" % (k, self.size):
                stale.append((k, got))
        return stale

    def test_reads_after_the_lock_are_current(self):
        before = int(self.reader.ask("count"))
        synced = int(self.writer.ask("syncs"))
        self.assertEqual(self.rounds(1), [])
        # one revalidation of the data file per lock taken
        self.assertEqual(int(self.reader.ask("count")) - before, ROUNDS)
        # The writer's writes reach the server before its lock goes (its
        # client's write-behind would answer them first): one sync of the
        # data file per unlock after a write, none for the reader.
        self.assertEqual(int(self.writer.ask("syncs")) - synced, ROUNDS)
        self.assertEqual(self.reader.ask("syncs"), "0")

    def test_a_reader_without_revalidation_reads_old_data_here(self):
        # The caches left on are really on: plain reads under the same locks
        # get old pages.
        lock_a = os.open(os.path.join(self.a, "COH.DIA"), os.O_RDWR)
        lock_b = os.open(os.path.join(self.b, "COH.DIA"), os.O_RDWR)
        data_a = os.open(os.path.join(self.a, "COH.DAT"), os.O_RDWR)
        data_b = os.open(os.path.join(self.b, "COH.DAT"), os.O_RDONLY)
        os.pread(data_b, PAGE, 0)
        stale = 0
        for k in range(1, 21):
            self.assertTrue(bedlib.ofd_lock(lock_a, 0, 1))
            os.pwrite(data_a, b"%08d" % k, 0)
            bedlib.ofd_unlock(lock_a, 0, 1)
            self.assertTrue(bedlib.ofd_lock(lock_b, 0, 1))
            stale += os.pread(data_b, 8, 0) != b"%08d" % k
            bedlib.ofd_unlock(lock_b, 0, 1)
        for fd in (lock_a, lock_b, data_a, data_b):
            os.close(fd)
        self.assertGreater(stale, 0)

    def test_the_caches_the_door_cannot_get_past_break_its_reads(self):
        first = 1000
        # (performance.stat-prefetch, the third, serves old sizes to some runs
        # and not to others: too uncertain for a test.)
        for option in ("performance.quick-read", "performance.io-cache"):
            with self.subTest(option=option):
                bedlib.BED.command("set", option + "=on")
                try:
                    # Files opened anew under the new client graph, until a
                    # read is stale (the graph may take a moment to switch).
                    stale = []
                    for _ in range(6):
                        self.tearDown()
                        self.setUp()
                        stale += self.rounds(first)
                        first += ROUNDS
                        if stale:
                            break
                        time.sleep(0.5)
                    self.assertNotEqual(stale, [])
                finally:
                    bedlib.BED.command("set", option + "=off")


class CheckMountTest(unittest.TestCase):
    def check(self, node):
        master, slave = os.openpty()
        try:
            r = subprocess.run([DOOR, "--check"], cwd=node, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True, timeout=60,
                               env={k: v for k, v in os.environ.items()
                                    if not k.startswith("LANTHORN_")} |
                                   {"LANTHORN_DRIVE_L": node, "LANTHORN_COM1": os.ttyname(slave)})
        finally:
            os.close(master)
            os.close(slave)
        return [l for l in r.stdout.splitlines() if "directory mount:" in l]

    def test_check_names_the_client_caches_left_on_and_their_remedy(self):
        node = os.path.join(bedlib.BED.mount("A"), "checknode")
        subprocess.run([SAMPLEBBS, node, "--drive", "L", "--remote", "--lock-method", "2"],
                       check=True, stdout=subprocess.DEVNULL)
        volume = bedlib.BED.env["BED_VOLUME"]
        lines = self.check(node)
        self.assertEqual(len(lines), 2, lines)
        for l in lines:
            self.assertTrue(l.startswith("OK    ") and "fuse.glusterfs" in l, l)
        bedlib.BED.command("set", "performance.quick-read=on")
        bedlib.BED.command("set", "performance.stat-prefetch=on")
        try:
            lines = self.check(node)
        finally:
            bedlib.BED.command("set", "performance.quick-read=off")
            bedlib.BED.command("set", "performance.stat-prefetch=off")
        for option in ("quick-read", "stat-prefetch"):
            warned = [l for l in lines if l.startswith("WARN  user file directory mount: ") and
                      "gluster volume set %s performance.%s off" % (volume, option) in l]
            self.assertEqual(len(warned), 1, lines)


class LostWriteTest(unittest.TestCase):
    def test_a_write_the_server_never_got_is_an_error_not_a_line_logged(self):
        # The client's write-behind answers a write at once; the server, frozen
        # then killed, never has it. The door must not take the line as
        # written (it would end without its log line anywhere).
        bed = bedlib.BED
        open(os.path.join(bed.mount("A"), "COH.LOG"), "wb").close()
        open(os.path.join(bed.mount("A"), "COH.DIA"), "wb").close()
        open(os.path.join(bed.mount("A"), "COH.DAT"), "wb").close()
        probe = Probe(bed.mount("A"))
        try:
            self.assertEqual(probe.ask("log-open"), "ok")
            self.assertEqual(probe.ask("log-line"), "ok")  # the descriptor is open at the server
            brick = bed.brick_pid()
            os.kill(brick, signal.SIGSTOP)
            # Killed in a second, whatever the probe does meanwhile.
            killer = threading.Timer(1.0, lambda: (os.kill(brick, signal.SIGKILL),
                                                   os.kill(brick, signal.SIGCONT)))
            killer.start()
            try:
                self.assertEqual(probe.ask("log-line"), "ok")  # answered by the client
                probe.proc.stdin.write("log-close\n")
                probe.proc.stdin.flush()
            finally:
                killer.join()
            answer = probe.proc.stdout.readline().strip()
            self.assertTrue(answer.startswith("error "), answer)
        finally:
            probe.close()
            bed.restart()


if __name__ == "__main__":
    bedlib.main(["--caches", "door"])
