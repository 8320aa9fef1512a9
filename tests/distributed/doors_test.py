#!/usr/bin/env python3
"""Doors on two client machines on one shared USERFILE, the host stand-in
writing from one of them: every door reaches its menu with its own caller's
record (the screen length proves which record it read), through kill -9 of
doors and writers on either side, a client cut off from the server and
healed, and the server restarted; afterwards the table checks clean and no
lock is left.

    doors_test.py BUILD_DIR
"""
import fcntl
import os
import pty
import random
import select
import signal
import subprocess
import sys
import tempfile
import time
import tty
import unittest

import bedlib

BUILD = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else None
DOOR = os.path.join(BUILD or "", "app", "lanthorn")
SAMPLEBBS = os.path.join(BUILD or "", "tools", "lanthorn-samplebbs")
USERS = os.path.join(BUILD or "", "bench", "lanthorn-benchusers")
HOST = os.path.join(BUILD or "", "bench", "lanthorn-bench-host")

NODES = 8                 # per run: nodes 1-4 on machine A, 5-8 on B
USER_COUNT = 300
HOST_STATION = 250
MAX_STATIONS = 250
STAND_BY = b"Please stand by..."
MORE = b"- More -"
PROMPT = b"Your choice: "
EXIT_QUIT = 17            # the sample menu's Q
GENERAL_FAILURE = 31      # DOS error 31 as a run-time error's exit code
# A door that cannot finish ends within its retries (100 of 100 ms per lock)
# and file timeouts; nothing may take longer than this.
DOOR_DEADLINE = 90.0
TABLE = "L:\\DATA\\USERFILE"
# Between the writer's updates. At 1 ms a door on a loaded machine may lose
# the table to it for all its retries (the speed of calls across machines is
# the benchmark's matter, bench/README.md); these tests are about what the
# doors read and leave behind.
WRITER_MS = 5


def screen_length(node):
    return 4 + node


def machine(node):
    return "A" if node <= NODES // 2 else "B"


def clean_env(**extra):
    env = {k: v for k, v in os.environ.items() if not k.startswith("LANTHORN_")}
    env.update(extra)
    return env


class Door:
    """One call: the door on `node`'s machine, its line a PTY."""

    def __init__(self, bbs, node):
        self.node = node
        self.master, slave = pty.openpty()
        tty.setraw(slave)
        root = bbs[machine(node)]
        self.dir = os.path.join(root, "node%d" % node)
        self.received = b""
        self.log = os.path.join(self.dir, "ACTIVITY.LOG")
        self.log_start = os.path.getsize(self.log)
        self.stderr = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(
            [DOOR], cwd=self.dir, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=self.stderr,
            env=clean_env(LANTHORN_DRIVE_L=root, LANTHORN_COM1=os.ttyname(slave),
                          LANTHORN_SCREEN="none", LANTHORN_CONSOLE="off"))
        os.close(slave)
        self.sent_on = self.sent_quit = False

    def pump(self):
        while True:
            r, _, _ = select.select([self.master], [], [], 0)
            if not r:
                return
            try:
                data = os.read(self.master, 65536)
            except OSError:
                return
            if not data:
                return
            self.received += data

    def shown_lines(self):
        """Menu lines shown before the first pause, or None before it."""
        start, more = self.received.find(STAND_BY), self.received.find(MORE)
        if start < 0 or more < 0:
            return None
        return self.received[start + len(STAND_BY):more].count(b"\r\n")

    def step(self):
        """Answers the menu as a caller: on to the prompt, then Q."""
        self.pump()
        if self.shown_lines() is not None and not self.sent_quit:
            if self.received.find(PROMPT, self.received.find(MORE)) >= 0:
                os.write(self.master, b"Q")
                self.sent_quit = True
            elif not self.sent_on:
                try:
                    os.write(self.master, b"N")  # the rest without pausing
                except OSError:
                    pass
                self.sent_on = True

    def new_log_lines(self):
        """What this call appended to the node's ACTIVITY.LOG, or wrote to
        standard error when it could not."""
        deadline = time.monotonic() + 15  # the share may still be coming back
        while True:
            try:
                with open(self.log, "rb") as f:
                    f.seek(self.log_start)
                    text = f.read()
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.2)
        self.stderr.seek(0)
        text += b"\r\n" + self.stderr.read()
        return [l.decode("cp437").strip() for l in text.replace(b"\r\n", b"\n").split(b"\n")
                if l.strip()]

    def close(self):
        try:
            os.close(self.master)
        except OSError:
            pass

    def release(self):
        self.stderr.close()


def run_doors(test, bbs, during=None, killed=()):
    """Starts a door on every node, calls `during(elapsed)` while they run,
    answers their menus and waits for every one; returns {node: door}."""
    doors = {n: Door(bbs, n) for n in range(1, NODES + 1)}
    started = time.monotonic()
    try:
        while any(d.proc.poll() is None for d in doors.values()):
            elapsed = time.monotonic() - started
            test.assertLess(elapsed, DOOR_DEADLINE, "doors still running: %s" % sorted(
                n for n, d in doors.items() if d.proc.poll() is None))
            if during:
                during(elapsed, doors)
            for d in doors.values():
                if d.proc.poll() is None:
                    d.step()
                elif not hasattr(d, "ended"):
                    d.ended = elapsed
            time.sleep(0.02)
        for d in doors.values():
            d.pump()
            if not hasattr(d, "ended"):
                d.ended = time.monotonic() - started
    finally:
        for d in doors.values():
            if d.proc.poll() is None:
                d.proc.kill()
                d.proc.wait()
            d.close()
    print("\n  nodes (exit code, seconds): " + ", ".join(
        "%d%s %s %.1f" % (n, machine(n), d.proc.returncode, getattr(d, "ended", -1))
        for n, d in sorted(doors.items())), flush=True)
    for n, d in sorted(doors.items()):
        if d.proc.returncode not in (EXIT_QUIT, -signal.SIGKILL):
            print("  node %d: %s" % (n, d.new_log_lines() or "no log line"), flush=True)
    return doors


class Writer:
    """The host stand-in changing a record every WRITER_MS, on machine `side`."""

    def __init__(self, bbs, side, seconds=60):
        self.proc = subprocess.Popen(
            [HOST, TABLE, str(HOST_STATION), str(MAX_STATIONS), str(WRITER_MS), str(seconds),
             str(NODES + 1), str(USER_COUNT)],
            cwd=bbs[side], env=clean_env(LANTHORN_DRIVE_L=bbs[side]),
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        out, err = self.proc.communicate(timeout=30)
        return self.proc.returncode, out.strip() + err.strip()

    def kill(self):
        self.proc.kill()
        self.proc.communicate()


class DoorsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        bed = bedlib.BED
        a = os.path.join(bed.mount("A"), "bbs")
        subprocess.run([SAMPLEBBS, a, "--drive", "L", "--nodes", str(NODES), "--remote",
                        "--lock-method", "2", "--no-user-file"], check=True,
                       stdout=subprocess.DEVNULL)
        os.makedirs(os.path.join(a, "DATA"), exist_ok=True)
        callers = ["Node Caller %03d:%d" % (n, screen_length(n)) for n in range(1, NODES + 1)]
        subprocess.run([USERS, os.path.join(a, "DATA"), str(USER_COUNT)] + callers, check=True,
                       stdout=subprocess.DEVNULL)
        for n in range(1, NODES + 1):
            info = os.path.join(a, "node%d" % n, "CALLINFO.BBS")
            with open(info, "rb") as f:
                lines = f.read().split(b"\r\n")
            lines[0] = b"Node Caller %03d" % n
            with open(info, "wb") as f:
                f.write(b"\r\n".join(lines))
        menu = b"A B Q ?\r\n" + b"".join(b"  Menu line %03d\r\n" % i
                                         for i in range(screen_length(NODES) + 5)) + PROMPT
        menus = next(os.path.join(a, d) for d in os.listdir(a) if d.upper() == "MENUS")
        menu_file = next(f for f in os.listdir(menus) if f.upper() == "LANTHORN.BBS")
        with open(os.path.join(menus, menu_file), "wb") as f:
            f.write(menu)
        cls.bbs = {"A": a, "B": os.path.join(bed.mount("B"), "bbs")}

    def assert_table_sound(self):
        """--check from each machine finds nothing wrong, and nobody holds a
        lock on any file of the table (a whole-file lock is granted)."""
        for side in "AB":
            line_master, line_slave = pty.openpty()
            check = subprocess.run(
                [DOOR, "--check"], cwd=os.path.join(self.bbs[side], "node1"),
                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=60,
                env=clean_env(LANTHORN_DRIVE_L=self.bbs[side], LANTHORN_COM1=os.ttyname(line_slave)))
            os.close(line_master)
            os.close(line_slave)
            findings = [l for l in check.stdout.splitlines() if l.startswith(("FAIL", "WARN"))]
            self.assertEqual((check.returncode, findings), (0, []), check.stdout)
            for walk in ("index walk 1", "index walk 2"):
                self.assertIn("OK    %s: %d entries in key order" % (walk, USER_COUNT), check.stdout)
        data = os.path.join(self.bbs["B"], "DATA")
        for name in sorted(os.listdir(data)):
            if name.upper().startswith("USERFILE"):
                fd = os.open(os.path.join(data, name), os.O_RDWR)
                try:
                    self.assertTrue(bedlib.ofd_lock(fd, 0, 0), "a lock is left on " + name)
                finally:
                    os.close(fd)

    def assert_calls(self, doors, may_fail=()):
        """Every door reached its menu with its own record and quit, but those
        in `may_fail`, which either did so or ended with a log line."""
        try:
            self.check_calls(doors, may_fail)
        finally:
            for d in doors.values():
                d.release()

    def check_calls(self, doors, may_fail):
        for n, d in sorted(doors.items()):
            shown = d.shown_lines()
            finished = d.proc.returncode == EXIT_QUIT and shown == screen_length(n) - 1
            if n in may_fail and not finished:
                # Killed; or ended with its log line; or a read of the menu
                # failed (a run-time error with the DOS error as exit code,
                # shown on the local screen), here the server's general
                # failure while it was away.
                code = d.proc.returncode
                self.assertTrue(code == -signal.SIGKILL or code == GENERAL_FAILURE or
                                d.new_log_lines(),
                                "node %d ended (%s) without a log line" % (n, code))
                continue
            self.assertEqual((d.proc.returncode, shown), (EXIT_QUIT, screen_length(n) - 1),
                             "node %d on %s: %r" % (n, machine(n), d.received[-300:]))

    def test_1_doors_on_both_machines_with_the_writer_get_their_own_records(self):
        writer = Writer(self.bbs, "A")
        time.sleep(0.2)
        doors = run_doors(self, self.bbs)
        code, out = writer.stop()
        self.assertIn("updates=", out)
        self.assert_calls(doors)
        self.assert_table_sound()

    def test_2_doors_and_writers_killed_on_either_side(self):
        rng = random.Random(24)
        victims = {n: rng.uniform(0.3, 2.5) for n in (1, 3, 6, 8)}
        writers = {"A": Writer(self.bbs, "A")}
        events = []

        def during(elapsed, doors):
            for n, at in list(victims.items()):
                if elapsed >= at:
                    doors[n].proc.kill()
                    del victims[n]
            if elapsed >= 1.0 and "A" in writers and "B" not in writers:
                writers["A"].kill()           # half-way through an update, likely
                writers["B"] = Writer(self.bbs, "B")
                events.append("A killed")
            if elapsed >= 2.0 and "B" in writers and "B killed" not in events:
                writers["B"].kill()
                events.append("B killed")

        doors = run_doors(self, self.bbs, during)
        for w in writers.values():
            w.kill()
        self.assertEqual(events, ["A killed", "B killed"])
        self.assert_calls(doors, may_fail=(1, 3, 6, 8))
        # The next calls, on both sides, after the killed writers' journals.
        writer = Writer(self.bbs, "B")
        self.assert_calls(run_doors(self, self.bbs))
        writer.stop()
        self.assert_table_sound()

    def test_3_a_client_cut_off_and_healed_and_the_server_restarted(self):
        bed = bedlib.BED
        state = {"cut": False, "healed": False}
        writer = Writer(self.bbs, "A")

        def cut_then_heal(elapsed, doors):
            if elapsed >= 0.5 and not state["cut"]:
                bed.cut("B")
                state["cut"] = True
            if elapsed >= 3.5 and not state["healed"]:
                bed.heal("B")
                state["healed"] = True

        doors = run_doors(self, self.bbs, cut_then_heal)
        self.assertTrue(state["healed"])
        # Machine B's doors stalled, then went on or ended with their log line.
        self.assert_calls(doors, may_fail=[n for n in doors if machine(n) == "B"])

        state = {"restarted": False}

        def restart(elapsed, doors):
            if elapsed >= 0.5 and not state["restarted"]:
                bed.restart()
                state["restarted"] = True

        doors = run_doors(self, self.bbs, restart)
        writer.kill()
        self.assertTrue(state["restarted"])
        self.assert_calls(doors, may_fail=list(doors))
        # Once the clients are back, calls on both sides go through.
        writer = Writer(self.bbs, "B")
        self.assert_calls(run_doors(self, self.bbs))
        writer.stop()
        self.assert_table_sound()


if __name__ == "__main__":
    missing = [p for p in (DOOR, SAMPLEBBS, USERS, HOST) if not os.path.exists(p)]
    if missing:
        print("SKIPPED: not built: " + ", ".join(missing))
        sys.exit(bedlib.SKIP)
    bedlib.main(["--caches", "door"])
