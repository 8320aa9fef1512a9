#!/usr/bin/env python3
"""Process-level benchmarks of the door, each figure a ratio against a
reference measured in the same run, and the look-up benchmark's ratios.

    bench/door_bench.py BUILD_DIR [--runs N] [--only FIGURES] [--json FILE]

BUILD_DIR holds the Release build (app/lanthorn, tools/lanthorn-samplebbs,
bench/lanthorn-*). Work files go to $LANTHORN_BENCH_DIR (default
/tmp/lanthorn-bench). Python 3 standard library only.
"""
import argparse
import fcntl
import json
import os
import pty
import re
import resource
import select
import signal
import shutil
import statistics
import struct
import subprocess
import sys
import termios
import threading
import time
import tty

import call_requests
from dfs_bed import Bed, bed_script, locked_files
from retry_screen import RetryScreen

MENU_PAUSE = 2.0          # the pause after the banner, seconds
STAND_BY = b"Please stand by..."
MENU_PROMPT = b"Your choice: "
MORE = b"- More -"
NODES = 250               # nodes 1 to 250: every station a dialog file holds
NODE_USERS = 1000000
# The host stand-in shares station 250 with node 250: the dialog file has no
# slot left for it (it posts to every station but its own).
HOST_STATION = 250
MAX_STATIONS = 250
HOST_INTERVAL_MS = 1
HOST_SECONDS = 120        # ended by the driver once the doors are done
ANSWER_TIMEOUT = 60.0
NODES_TIMEOUT = 120.0     # the many doors: 100 retries of 100 ms, three operations
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
IDLE_SECONDS = 10.0
LISTING_BYTES = 1 << 20
SERIAL_COUNTED_BYTES = 1000000     # under callgrind
SERIAL_TIMED_BYTES = 20000000
SERIAL_BEFORE = 413                # instructions a byte before this round (main at -O2), same machine


def bench_dir():
    return os.environ.get("LANTHORN_BENCH_DIR") or "/tmp/lanthorn-bench"


def console_dir():
    return os.path.join(bench_dir(), "console")


def attach_console(tools, node):
    """lanthorn-console attached to `node` in a PTY of its own, once it shows the
    menu prompt; (pid, master), or None."""
    if not os.path.exists(tools.console):
        return None
    pid, master = pty.fork()
    if pid == 0:
        os.environ["LANTHORN_CONSOLE_DIR"] = console_dir()
        os.execv(tools.console, [tools.console, str(node)])
    seen = b""
    end = time.monotonic() + ANSWER_TIMEOUT
    while MENU_PROMPT not in seen and time.monotonic() < end:
        r, _, _ = select.select([master], [], [], 0.5)
        if r:
            try:
                seen += os.read(master, 65536)
            except OSError:
                break
    if MENU_PROMPT not in seen:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        os.close(master)
        return None
    return pid, master


def open_wall(tools):
    """lanthorn-console --web on a free loopback port with one event stream
    reading it, once the stream has a screen; (process, socket), or None."""
    import socket
    if not os.path.exists(tools.console):
        return None
    env = dict(os.environ, LANTHORN_CONSOLE_DIR=console_dir())
    wall = subprocess.Popen([tools.console, "--web", "127.0.0.1:0"], env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    m = re.search(rb"http://127\.0\.0\.1:(\d+)/\?token=(\w+)", wall.stdout.readline())
    if m is None:
        wall.kill()
        wall.wait()
        return None
    stream = socket.create_connection(("127.0.0.1", int(m.group(1))), timeout=ANSWER_TIMEOUT)
    stream.sendall(b"GET /events?token=%s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" % m.group(2))
    seen = b""
    end = time.monotonic() + ANSWER_TIMEOUT
    while b"event: screen" not in seen and time.monotonic() < end:
        seen += stream.recv(65536)
    return wall, stream


def process_cpu_switches(pid):
    """CPU seconds and voluntary context switches (all threads) of `pid`."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/status" % (pid, task)) as f:
            for l in f:
                if l.startswith("voluntary_ctxt_switches"):
                    total += int(l.split()[1])
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK"), total


class Tools:
    def __init__(self, build):
        self.door = os.path.join(build, "app", "lanthorn")
        self.samplebbs = os.path.join(build, "tools", "lanthorn-samplebbs")
        self.users = os.path.join(build, "bench", "lanthorn-benchusers")
        self.lookup = os.path.join(build, "bench", "lanthorn-lookup-bench")
        self.null = os.path.join(build, "bench", "lanthorn-bench-null")
        self.host = os.path.join(build, "bench", "lanthorn-bench-host")
        self.console = os.path.join(build, "tools", "lanthorn-console")
        self.serial = os.path.join(build, "bench", "lanthorn-serial-bench")
        self.ptywrite = os.path.join(build, "bench", "lanthorn-bench-ptywrite")


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, stdout=subprocess.PIPE, text=True, **kw).stdout


# ---------------------------------------------------------------- node dirs

def user_data(tools, users, named):
    """A shared DATA directory with `users` callers; named [(name, screen)] first."""
    tag = "%d-%d" % (users, len(named))
    data = os.path.join(bench_dir(), "data-" + tag)
    ready = os.path.join(data, "ready")
    if not os.path.exists(ready):
        shutil.rmtree(data, ignore_errors=True)
        os.makedirs(data)
        run([tools.users, data, str(users)] + ["%s:%d" % n for n in named])
        open(ready, "w").close()
    return data


def node_dir(tools, name, data, node=1, caller="John Smith", menu_lines=None):
    """A node directory (drive L) whose DATA is the shared user file."""
    path = os.path.join(bench_dir(), name)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    run([tools.samplebbs, path, "--drive", "L", "--node", str(node), "--users", "10",
         "--remote", "--lock-method", "2", "--caller", caller, "--no-user-file"])
    shutil.rmtree(os.path.join(path, "DATA"))
    os.symlink(data, os.path.join(path, "DATA"))
    if menu_lines is not None:
        with open(os.path.join(path, "MENUS", "Lanthorn.BBS"), "wb") as f:
            f.write(b"A B Q ?\r\n" + b"".join(l + b"\r\n" for l in menu_lines) + MENU_PROMPT)
    return path


# ---------------------------------------------------------------- the line

class Line:
    """A PTY pair: the door gets the slave's path, the caller reads the master."""

    def __init__(self):
        self.master, self.slave = pty.openpty()
        tty.setraw(self.slave)
        self.path = os.ttyname(self.slave)
        self.received = bytearray()
        self.arrivals = []  # (end offset, time) of each chunk read

    def read(self, timeout):
        r, _, _ = select.select([self.master], [], [], timeout)
        if not r:
            return b""
        try:
            data = os.read(self.master, 65536)
        except OSError:
            return b""
        self.received += data
        self.arrivals.append((len(self.received), time.monotonic()))
        return data

    def arrival(self, offset):
        """When the byte at `offset` arrived (None: not yet)."""
        for end, t in self.arrivals:
            if end > offset:
                return t
        return None

    def wait_for(self, needle, timeout=ANSWER_TIMEOUT, start=0):
        # Only what arrived since the last look is searched (with the
        # needle's length before it), so a long listing is not scanned again
        # at every read and the loop costs what the reference's costs.
        end = time.monotonic() + timeout
        while self.received.find(needle, start) < 0:
            start = max(start, len(self.received) - len(needle) + 1)
            left = end - time.monotonic()
            if left <= 0:
                return None
            self.read(min(left, 0.5))
        return time.monotonic()

    def close(self):
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass


class Door:
    def __init__(self, tools, path, line, ctty=None):
        env = {k: v for k, v in os.environ.items() if not k.startswith("LANTHORN_")}
        env.update(LANTHORN_DRIVE_L=path, LANTHORN_COM1=line.path,
                   LANTHORN_SCREEN="tty" if ctty else "none",
                   LANTHORN_CONSOLE_DIR=console_dir())
        self.line = line

        def as_session():
            if ctty:
                os.setsid()
                fd = os.open(ctty, os.O_RDWR)
                for std in (0, 1, 2):
                    os.dup2(fd, std)

        self.start = time.monotonic()
        self.proc = subprocess.Popen([tools.door], cwd=path, env=env,
                                     stdin=None if ctty else subprocess.DEVNULL,
                                     stdout=None if ctty else subprocess.DEVNULL,
                                     stderr=None if ctty else subprocess.DEVNULL,
                                     preexec_fn=as_session if ctty else None)
        self.pid = self.proc.pid
        self.rusage = None

    def cpu_seconds(self):
        with open("/proc/%d/stat" % self.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def voluntary_switches(self):
        total = 0
        for task in os.listdir("/proc/%d/task" % self.pid):
            with open("/proc/%d/task/%s/status" % (self.pid, task)) as f:
                for l in f:
                    if l.startswith("voluntary_ctxt_switches"):
                        total += int(l.split()[1])
        return total

    def quit(self):
        """The caller picks Q; returns the exit code (rusage kept)."""
        try:
            os.write(self.line.master, b"Q")
        except OSError:
            pass
        end = time.monotonic() + ANSWER_TIMEOUT
        while time.monotonic() < end:
            pid, status, ru = os.wait4(self.pid, os.WNOHANG)
            if pid:
                self.rusage = ru
                self.proc.returncode = os.waitstatus_to_exitcode(status)
                return self.proc.returncode
            self.line.read(0.05)
        self.proc.kill()
        _, status, self.rusage = os.wait4(self.pid, 0)
        return None


def null_start(tools):
    """Seconds from spawn to the end of a process that does nothing, and its peak RSS (kB)."""
    t0 = time.monotonic()
    p = subprocess.Popen([tools.null], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    _, _, ru = os.wait4(p.pid, 0)
    p.returncode = 0
    return time.monotonic() - t0, ru.ru_maxrss


def peak_rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for l in f:
            if l.startswith("VmHWM:"):
                return int(l.split()[1])
    return 0


def null_rss():
    """Peak RSS (kB) of the do-nothing program, read while it waits."""
    p = subprocess.Popen([TOOLS.null, "--wait"], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
    time.sleep(0.1)
    kb = peak_rss_kb(p.pid)
    p.stdin.close()
    p.wait()
    return kb


def menu_start_offset(line):
    """Index of the menu's first byte in what the caller received."""
    i = line.received.find(STAND_BY)
    return -1 if i < 0 else i + len(STAND_BY)


# ---------------------------------------------------------------- figures

def figure_lookup(tools, runs, out):
    """1. Look-ups against SQLite, DOS calls, system calls and cold page reads."""
    sizes = [1000, 100000, 1000000]
    raw = run([tools.lookup, "--sizes=" + ",".join(map(str, sizes)),
               "--benchmark_format=json", "--benchmark_min_time=0.3",
               "--benchmark_repetitions=%d" % max(runs, 3),
               "--benchmark_report_aggregates_only=true"])
    medians = {}
    for b in json.loads(raw)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            medians[b["run_name"]] = b["real_time"]
    rows = []
    for n in sizes:
        sq = medians.get("Sqlite/%d" % n)
        for k in ("k10", "k255"):
            e = medians.get("Engine/%d/%s" % (n, k))
            if e and sq:
                rows.append({"users": n, "cache": k, "engine_ns": round(e), "sqlite_ns": round(sq),
                             "ratio": round(e / sq, 2)})
    counts = []
    for n in sizes:
        for side in ("engine", "cold"):
            line = run([tools.lookup, "--count=" + side, "--size=%d" % n, "--lookups=4000"])
            counts.append(dict(kv.split("=") for kv in line.split()))
    syscalls = {}
    if shutil.which("strace"):
        for side in ("engine", "sqlite"):
            per = []
            for n in (0, 4000):
                f = os.path.join(bench_dir(), "strace-%s-%d" % (side, n))
                subprocess.run(["strace", "-f", "-c", "-o", f, tools.lookup, "--count=" + side,
                                "--size=1000000", "--lookups=%d" % n],
                               check=True, stdout=subprocess.DEVNULL)
                per.append(strace_total(f))
            syscalls[side] = {k: round((per[1].get(k, 0) - per[0].get(k, 0)) / 4000, 2)
                              for k in per[1] if per[1].get(k, 0) - per[0].get(k, 0) >= 400}
    out["lookup"] = {"timings": rows, "counts": counts, "syscalls_per_lookup_1M": syscalls}
    print("1. look-up, engine / SQLite per look-up (median of %d, goal <= 1.0):" % max(runs, 3))
    for r in rows:
        print("   %8d users  cache %-4s  engine %6d ns  sqlite %6d ns  ratio %.2f"
              % (r["users"], r["cache"], r["engine_ns"], r["sqlite_ns"], r["ratio"]))
    for c in counts:
        print("   %8s users  %-6s  DOS calls %s (reads %s seeks %s locks %s unlocks %s)  "
              "index page reads %s, tree depth %s" % (c["users"], c["side"], c["dos_calls"],
                                                     c["reads"], c["seeks"], c["locks"],
                                                     c["unlocks"], c["page_reads"], c["levels"]))
    for side, calls in syscalls.items():
        print("   system calls per look-up, 1M users, %s: %s (total %.1f)"
              % (side, calls, sum(calls.values())))


def strace_total(path):
    calls = {}
    for l in open(path):
        m = re.match(r"\s*[\d.]+\s+[\d.]+\s+\d+\s+(\d+)\s+(?:\d+\s+)?(\w+)\s*$", l)
        if m and m.group(2) != "total":
            calls[m.group(2)] = int(m.group(1))
    return calls


def door_to_prompt(tools, path):
    line = Line()
    door = Door(tools, path, line)
    t_prompt = line.wait_for(MENU_PROMPT)
    return line, door, t_prompt


def figure_startup(tools, runs, out):
    """2. exec to the menu's first byte, less the pause, on 1M users / a null process."""
    data = user_data(tools, 1000000, [("John Smith", 24)])
    path = node_dir(tools, "start-1M", data)
    ratios, door_s, null_s = [], [], []
    for _ in range(runs):
        n, _ = null_start(tools)
        line = Line()
        door = Door(tools, path, line)
        line.wait_for(STAND_BY)
        end = time.monotonic() + ANSWER_TIMEOUT
        while len(line.received) <= menu_start_offset(line) and time.monotonic() < end:
            line.read(0.5)
        first = line.arrival(menu_start_offset(line))
        door.quit()
        line.close()
        if first is None:
            print("2. start-up: the menu never came")
            return
        d = first - door.start - MENU_PAUSE
        door_s.append(d)
        null_s.append(n)
        ratios.append(d / n)
    out["startup"] = {"door_s": door_s, "null_s": null_s, "ratio_median": statistics.median(ratios)}
    print("2. start-up to the menu's first byte less %.1f s, 1M users: door %.1f ms, null process "
          "%.2f ms, ratio %.1f (median of %d, goal <= 1.5)"
          % (MENU_PAUSE, statistics.median(door_s) * 1e3, statistics.median(null_s) * 1e3,
             statistics.median(ratios), runs))


def figure_idle_memory(tools, runs, out):
    """3. idle cost at the prompt; 5. peak RSS on 1,000 and 1M users."""
    null_kb = statistics.median(null_rss() for _ in range(runs))
    rss = {}
    idle = None
    for users in (1000, 1000000):
        data = user_data(tools, users, [("John Smith", 24)])
        path = node_dir(tools, "idle-%d" % users, data)
        peaks = []
        for i in range(runs if users == 1000 else max(1, runs)):
            client_left = None
            line, door, t = door_to_prompt(tools, path)
            if t is None:
                print("3/5. the menu prompt never came (%d users)" % users)
                door.quit()
                line.close()
                return
            if users == 1000000 and idle is None:
                cpu0, sw0, t0 = door.cpu_seconds(), door.voluntary_switches(), time.monotonic()
                time.sleep(IDLE_SECONDS)
                cpu1, sw1, t1 = door.cpu_seconds(), door.voluntary_switches(), time.monotonic()
                idle = {"cpu_percent": 100 * (cpu1 - cpu0) / (t1 - t0),
                        "wakeups_per_s": (sw1 - sw0) / (t1 - t0)}
                client = attach_console(tools, 1)
                if client is not None:
                    pids = (door.pid, client[0])
                    before, t0 = [process_cpu_switches(p) for p in pids], time.monotonic()
                    time.sleep(IDLE_SECONDS)
                    after, t1 = [process_cpu_switches(p) for p in pids], time.monotonic()
                    idle["attached"] = {
                        "cpu_percent": 100 * sum(a[0] - b[0] for a, b in zip(after, before)) / (t1 - t0),
                        "wakeups_per_s": sum(a[1] - b[1] for a, b in zip(after, before)) / (t1 - t0)}
                    client_left = client
                wall = open_wall(tools)
                if wall is not None:
                    cpu0, sw0, t0 = door.cpu_seconds(), door.voluntary_switches(), time.monotonic()
                    time.sleep(IDLE_SECONDS)
                    cpu1, sw1, t1 = door.cpu_seconds(), door.voluntary_switches(), time.monotonic()
                    idle["wall_open"] = {"cpu_percent": 100 * (cpu1 - cpu0) / (t1 - t0),
                                         "wakeups_per_s": (sw1 - sw0) / (t1 - t0)}
                    wall[1].close()
                    wall[0].terminate()
                    wall[0].wait()
            peaks.append(peak_rss_kb(door.pid))
            door.quit()
            line.close()
            if client_left is not None:  # it ends with the door
                os.waitpid(client_left[0], 0)
                os.close(client_left[1])
        rss[users] = statistics.median(peaks)
    out["idle"] = idle
    out["memory"] = {"rss_kb": rss, "null_kb": null_kb}
    print("3. idle at the prompt for %.0f s: CPU %.3f%% of one core (goal < 0.1), %.2f wake-ups/s "
          "(goal <= 2)" % (IDLE_SECONDS, idle["cpu_percent"], idle["wakeups_per_s"]))
    if "attached" in idle:
        print("3. the same with lanthorn-console attached, door and client together: CPU %.3f%%, "
              "%.2f wake-ups/s" % (idle["attached"]["cpu_percent"], idle["attached"]["wakeups_per_s"]))
    if "wall_open" in idle:
        print("3. the door alone with the web wall open and a browser's stream reading it: CPU "
              "%.3f%%, %.2f wake-ups/s" % (idle["wall_open"]["cpu_percent"],
                                           idle["wall_open"]["wakeups_per_s"]))
    print("5. peak RSS: 1,000 users %d kB, 1M users %d kB (%+.1f%%, goal within 5%%), null "
          "program %d kB, ratio %.2f (goal <= 2)"
          % (rss[1000], rss[1000000], 100.0 * (rss[1000000] - rss[1000]) / rss[1000], null_kb,
             max(rss.values()) / null_kb))


def reference_write(tools, payload_file, size):
    """Seconds from the first byte's arrival to the last's, for `size` bytes
    written into a raw PTY by a C program in one loop, read by the loop that
    reads the door's listing."""
    line = Line()
    writer = subprocess.Popen([tools.ptywrite, line.path, payload_file])
    while len(line.received) < size:
        if not line.read(5.0):
            break
    t = line.arrivals[-1][1] - line.arrival(0) if line.received else None
    writer.wait()
    line.close()
    return t if len(line.received) == size else None


def figure_output(tools, runs, out):
    """4. a 1 MB menu listed without paging / the same bytes written to a PTY.

    Pairs taken in turn (door, reference, door, reference ...), at least
    five; the ratio is the median of the pairs' ratios."""
    runs = max(runs, 5)
    load = os.getloadavg()[0]
    data = user_data(tools, 1000, [("John Smith", 0)])
    text = b"  Lanthorn benchmark listing: a line of menu text, 64 bytes long."[:64]
    lines = [text] * (LISTING_BYTES // (len(text) + 2))
    path = node_dir(tools, "output", data, menu_lines=lines)
    payload_file = os.path.join(bench_dir(), "listing-payload")
    ratios, door_s, ref_s = [], [], []
    for _ in range(runs):
        line = Line()
        door = Door(tools, path, line)
        line.wait_for(STAND_BY)
        while len(line.received) <= menu_start_offset(line):
            if not line.read(5.0):
                break
        start = menu_start_offset(line)
        t0 = line.arrival(start)
        got = line.wait_for(MENU_PROMPT, start=start)
        payload = bytes(line.received[start:])
        door.quit()
        line.close()
        if got is None:
            print("4. output: the listing never ended")
            return
        d = got - t0
        with open(payload_file, "wb") as f:
            f.write(payload)
        r = reference_write(tools, payload_file, len(payload))
        if r is None:
            print("4. output: the reference did not arrive whole")
            return
        door_s.append(d)
        ref_s.append(r)
        ratios.append(d / r)
    out["output"] = {"door_s": door_s, "pty_s": ref_s, "bytes": len(payload),
                     "ratios": ratios, "ratio_median": statistics.median(ratios),
                     "load_at_start": load, "reference": "C writer, one write loop"}
    print("4. listing %d bytes: door %.1f ms, a C program's writes into a raw PTY %.1f ms, "
          "ratio %.2f (median of %d pairs taken in turn, %.2f-%.2f; load average %.2f at "
          "the start; goal <= 4, aim 2)"
          % (len(payload), statistics.median(door_s) * 1e3, statistics.median(ref_s) * 1e3,
             statistics.median(ratios), runs, min(ratios), max(ratios), load))
    figure_serial(tools, runs, out)


def figure_serial(tools, runs, out):
    """4 (serial path alone): the driver sending through COM1 wired on /dev/null."""
    times = []
    for _ in range(runs):
        t0 = time.monotonic()
        subprocess.run([tools.serial, str(SERIAL_TIMED_BYTES)], check=True)
        times.append((time.monotonic() - t0) / SERIAL_TIMED_BYTES)
    per_byte = None
    if shutil.which("valgrind"):
        counted = subprocess.run(["valgrind", "--tool=callgrind", "--toggle-collect=*SendBytes*",
                                  "--callgrind-out-file=/dev/null", tools.serial,
                                  str(SERIAL_COUNTED_BYTES)],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        m = re.search(r"Collected : (\d+)", counted.stderr)
        if m:
            per_byte = int(m.group(1)) / SERIAL_COUNTED_BYTES
    out["serial"] = {"ns_per_byte": statistics.median(times) * 1e9,
                     "instructions_per_byte": per_byte,
                     "before_instructions_per_byte": SERIAL_BEFORE}
    print("4. serial path alone: %.0f ns a byte, %s instructions a byte (callgrind; %d before "
          "this round)"
          % (statistics.median(times) * 1e9, "%.0f" % per_byte if per_byte else "?",
             SERIAL_BEFORE))


def screen_length(node):
    """Each node's caller has a screen length of its own: the lines before
    "- More -" prove which record the door read."""
    return 4 + node


class Reader:
    """Reads every caller line and local screen of the doors in a thread of
    its own (poll, so more than 1,024 descriptors work), timestamping what
    arrives while the doors are still being started. Each screen goes
    through a RetryScreen, which counts the lock retries it shows."""

    def __init__(self):
        self.poll = select.poll()
        self.lines = {}    # fd -> Line
        self.screens = {}  # fd -> RetryScreen
        self.lock = threading.Lock()
        self.stop = False
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def add(self, line, screen_fd):
        with self.lock:
            self.lines[line.master] = line
            self.screens[screen_fd] = RetryScreen()
            self.poll.register(line.master, select.POLLIN)
            self.poll.register(screen_fd, select.POLLIN)

    def run(self):
        while not self.stop:
            for fd, ev in self.poll.poll(50):
                with self.lock:
                    try:
                        data = os.read(fd, 65536)
                    except OSError:
                        data = b""
                    if not data:
                        try:
                            self.poll.unregister(fd)
                        except (KeyError, ValueError):
                            pass
                        continue
                    if fd in self.lines:
                        line = self.lines[fd]
                        line.received += data
                        line.arrivals.append((len(line.received), time.monotonic()))
                    elif fd in self.screens:
                        self.screens[fd].feed(data)

    def close(self):
        self.stop = True
        self.thread.join()


def percentile(values, q):
    v = sorted(values)
    return v[min(len(v) - 1, max(0, int(round(q * (len(v) - 1)))))]


def door_env(path, line):
    env = {k: v for k, v in os.environ.items() if not k.startswith("LANTHORN_")}
    env.update(LANTHORN_DRIVE_L=path, LANTHORN_COM1=line.path, LANTHORN_SCREEN="none",
               LANTHORN_CONSOLE_DIR=console_dir())
    return env


def nodes_run(tools, paths, callers, data_files):
    """One run of figure 6: a door in each node directory of `paths` at once,
    the host stand-in working through the first; the result of the run."""
    nodes = len(paths)
    table = "L:\\DATA\\USERFILE"
    env = dict(os.environ, LANTHORN_DRIVE_L=paths[0])
    host = subprocess.Popen([tools.host, table, str(HOST_STATION), str(MAX_STATIONS),
                             str(HOST_INTERVAL_MS), str(HOST_SECONDS), str(nodes + 1),
                             str(nodes + 1000)], env=env, stdout=subprocess.PIPE, text=True)
    time.sleep(0.2)
    reader = Reader()
    doors = []
    for i, path in enumerate(paths, 1):
        line = Line()
        screen_master, screen_slave = pty.openpty()
        fcntl.ioctl(screen_slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        reader.add(line, screen_master)
        doors.append((i, line, Door(tools, path, line, ctty=os.ttyname(screen_slave)),
                      screen_master, screen_slave))
    right, fails, startups, memory = 0, [], [], []
    pending = {i for i, *_ in doors}
    end = time.monotonic() + NODES_TIMEOUT
    while pending and time.monotonic() < end:
        time.sleep(0.02)
        for i, line, door, sm, _ in doors:
            if i not in pending:
                continue
            with reader.lock:
                more = line.received.find(MORE)
                if more < 0:
                    if door.proc.poll() is not None:
                        pending.discard(i)
                        fails.append((i, "exit %s before the menu" % door.proc.returncode))
                    continue
                start = menu_start_offset(line)
                first = line.arrival(start)
                shown = line.received[start:more].count(b"\r\n")
            pending.discard(i)
            startups.append(first - door.start - MENU_PAUSE)
            memory.append(peak_rss_kb(door.pid))
            # the empty line after the banner, then S - 2 menu lines
            if shown == callers[i - 1][1] - 1:
                right += 1
            else:
                fails.append((i, shown))
    for i in sorted(pending):
        fails.append((i, "no menu"))
    for i, line, door, sm, ss in doors:
        try:
            os.write(line.master, b"N")
        except OSError:
            pass
    for i, line, door, sm, ss in doors:
        # a key typed while the menu is still listing is taken by the listing
        deadline = time.monotonic() + 10.0
        while time.monotonic() < deadline and door.proc.poll() is None:
            with reader.lock:
                if line.received.find(MENU_PROMPT, max(line.received.find(MORE), 0)) >= 0:
                    break
            time.sleep(0.01)
        try:
            os.write(line.master, b"Q")
        except OSError:
            pass
    for i, line, door, sm, ss in doors:
        try:
            code = door.proc.wait(timeout=ANSWER_TIMEOUT)
        except subprocess.TimeoutExpired:
            door.proc.kill()
            code = None
        if code != 17 and not any(f[0] == i for f in fails):
            fails.append((i, "exit %s" % code))
    time.sleep(0.1)
    reader.close()
    retries = 0
    for i, line, door, sm, ss in doors:
        retries += reader.screens[sm].retries
        line.close()
        for fd in (sm, ss):
            os.close(fd)
    host.terminate()
    host_out = host.communicate(timeout=30)[0].strip()
    check_line = Line()
    check = subprocess.run([tools.door, "--check"], cwd=paths[0], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True,
                           env={k: v for k, v in os.environ.items()
                                if not k.startswith("LANTHORN_")} |
                               {"LANTHORN_DRIVE_L": paths[0], "LANTHORN_COM1": check_line.path})
    check_line.close()
    findings = [l for l in check.stdout.splitlines() if l.startswith(("FAIL", "WARN"))]
    locks = locked_files(data_files)
    return {"right": right, "nodes": nodes, "startup_s": startups,
            "median_s": statistics.median(startups) if startups else None,
            "p99_s": percentile(startups, 0.99) if startups else None,
            "slowest_s": max(startups) if startups else None,
            "door_retries": retries, "door_peak_rss_kb": statistics.median(memory) if memory else 0,
            "host": host_out, "failures": fails, "check_status": check.returncode,
            "check_findings": findings, "locks_held": locks}


def print_nodes_run(where, run_no, r):
    ms = lambda v: "-" if v is None else "%.0f" % (v * 1e3)
    print("6. %s, %d doors, run %d: %d/%d reached the menu with the right record; start-up less "
          "the pause median %s ms, p99 %s ms, slowest %s ms; retries shown by doors %d; "
          "one door's peak RSS %d kB; host %s; --check exit %d%s, files left locked %d%s"
          % (where, r["nodes"], run_no + 1, r["right"], r["nodes"], ms(r["median_s"]),
             ms(r["p99_s"]), ms(r["slowest_s"]), r["door_retries"], r["door_peak_rss_kb"],
             r["host"], r["check_status"],
             (" " + "; ".join(r["check_findings"])) if r["check_findings"] else "",
             len(r["locks_held"]), ", failures %s" % r["failures"][:10] if r["failures"] else ""))
    sys.stdout.flush()


def node_callers(nodes):
    return [("Node Caller %03d" % i, screen_length(i)) for i in range(1, nodes + 1)]


def node_dirs(tools, prefix, datas, callers):
    """Node directories 1 to N, node i's DATA the shared directory datas[i - 1]."""
    menu = [b"  Menu line %03d" % i for i in range(1, screen_length(len(callers)) + 5)]
    return [node_dir(tools, "%s-%03d" % (prefix, i), datas[i - 1], node=i,
                     caller=callers[i - 1][0], menu_lines=menu)
            for i in range(1, len(callers) + 1)]


def table_files(data):
    return [os.path.join(data, f) for f in sorted(os.listdir(data))
            if f.upper().startswith("USERFILE")]


def requests_per_call(tools, data, name, bed=None):
    """The file server's requests in one call (node 7, the table quiet): by
    kind as the door's system calls on DATA, and the server's own count."""
    if not shutil.which("strace"):
        return None
    callers = node_callers(NODES)
    path = node_dirs(tools, "req-" + name, [data] * 7, callers[:7])[6]
    # A call first, untraced, takes in what other stations posted to this
    # one: the call counted finds its slot empty, as any call after a quiet
    # spell does.
    line = Line()
    door = Door(tools, path, line)
    if line.wait_for(MORE) is not None:
        os.write(line.master, b"N")
        line.wait_for(MENU_PROMPT, start=line.received.find(MORE))
    door.quit()
    line.close()
    if bed:
        bed.profile()
    line = Line()
    counts = call_requests.traced_call(tools, path, data, line, door_env(path, line),
                                  os.path.join(bench_dir(), "strace-call-" + name), MORE,
                                  MENU_PROMPT, ANSWER_TIMEOUT)
    if counts is None:
        return None
    # Dropping the client's own pages asks nothing of the server.
    result = {"calls": counts, "total": sum(v for k, v in counts.items() if k != "cache drops")}
    if bed:
        time.sleep(1.0)     # the brick's counters settle
        server = bed.profile()
        if server is not None:
            result["server"] = server
            result["server_total"] = sum(server.values())
    print("6. requests in one call, %s: %s (%d)%s"
          % (name, ", ".join("%s %d" % (k, v) for k, v in counts.items() if v), result["total"],
             "; the server counted %s (%d)" % (", ".join("%s %d" % kv for kv in
                                                          sorted(result["server"].items())),
                                                result["server_total"])
             if "server" in result else ""))
    return result


def figure_nodes(tools, runs, out, nodes=None):
    """6. 250 doors at once on one 1M-user USERFILE while the host changes it,
    on a local directory and on a distributed mount from two machines."""
    nodes = nodes or NODES
    callers = node_callers(nodes)
    data = user_data(tools, NODE_USERS, callers)
    out["requests"] = {"local": requests_per_call(tools, data, "local")}
    paths = node_dirs(tools, "node", [data] * nodes, callers)
    results = []
    for run_no in range(runs):
        results.append(nodes_run(tools, paths, callers, table_files(data)))
        print_nodes_run("local", run_no, results[-1])
    out["nodes"] = results

    bed = Bed(bed_script(ROOT), os.path.join(bench_dir(), "bed"))
    reason = bed.probe()
    if reason:
        print("6. distributed: not run (%s)" % reason)
        out["nodes_dfs"] = {"not_run": reason}
        return
    try:
        bed.up()
        mounted = bed.copy_in(data, "A")
        clients = sorted(mounted)
        out["requests"]["distributed"] = requests_per_call(tools, mounted[clients[0]],
                                                           "distributed", bed)
        # Nodes 1 to N/2 on the first machine (the host stand-in's), the rest
        # on the second.
        datas = [mounted[clients[0] if i <= nodes // 2 else clients[-1]]
                 for i in range(1, nodes + 1)]
        paths = node_dirs(tools, "node-dfs", datas, callers)
        files = [f for c in clients for f in table_files(mounted[c])]
        results = []
        for run_no in range(runs):
            results.append(nodes_run(tools, paths, callers, files))
            print_nodes_run("distributed", run_no, results[-1])
        out["nodes_dfs"] = {"bed": bed.describe(), "runs": results}
    finally:
        bed.down()


TOOLS = None
FIGURES = {"1": figure_lookup, "2": figure_startup, "3": figure_idle_memory, "5": figure_idle_memory,
           "4": figure_output, "6": figure_nodes}


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("build")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--only", default="1,2,3,4,5,6")
    ap.add_argument("--json")
    args = ap.parse_args()
    global TOOLS
    tools = TOOLS = Tools(os.path.abspath(args.build))
    os.makedirs(bench_dir(), exist_ok=True)
    out = {}
    # Figures not taken in this run keep their last results.
    if args.json and os.path.exists(args.json):
        with open(args.json) as f:
            try:
                out = json.load(f)
            except ValueError:
                out = {}
    out["load_average"] = os.getloadavg()
    out["cpus"] = os.cpu_count()
    done = set()
    for f in args.only.split(","):
        fn = FIGURES[f.strip()]
        if fn in done:
            continue
        done.add(fn)
        fn(tools, args.runs, out)
        sys.stdout.flush()
    if args.json:
        with open(args.json, "w") as f:
            json.dump(out, f, indent=1)


if __name__ == "__main__":
    main()
