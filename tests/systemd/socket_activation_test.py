#!/usr/bin/env python3
"""The wall started as systemd starts it from lanthorn-wall.socket: the
listening socket made by systemd-socket-activate, the wall started by the
first connection, the page fetched through the inherited socket with the
token from `lanthorn-console --web-url`; its lines in the journal's form
(JOURNAL_STREAM naming its output) carry priorities and never the token.
    socket_activation_test.py LANTHORN_CONSOLE
"""
import os
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

console = sys.argv[1]
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def fetch(url):
    try:
        with urllib.request.urlopen(url, timeout=5) as r:
            return r.status, r.read().decode("utf-8", "replace")
    except urllib.error.HTTPError as e:
        return e.code, ""


def wait_for(predicate, seconds=10):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return False


with tempfile.TemporaryDirectory() as top:
    consoles = os.path.join(top, "consoles")
    os.mkdir(consoles, 0o700)
    output = os.path.join(top, "wall.out")
    port = free_port()
    env = dict(os.environ, LANTHORN_CONSOLE_DIR=consoles)
    env.pop("LISTEN_PID", None)
    env.pop("LISTEN_FDS", None)
    with open(output, "wb") as out:
        # The wall's output is "the journal": JOURNAL_STREAM names that file.
        st = os.fstat(out.fileno())
        env["JOURNAL_STREAM"] = f"{st.st_dev}:{st.st_ino}"
        activator = subprocess.Popen(
            ["systemd-socket-activate", "-l", f"127.0.0.1:{port}", "-E", "LANTHORN_CONSOLE_DIR",
             "-E", "JOURNAL_STREAM", console, "--web"],
            env=env, stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    try:
        base = f"http://127.0.0.1:{port}/"
        # Nothing runs until a browser comes; the first request starts the
        # wall and is answered by it (refused: no token).
        answers = []

        def first_request():
            try:
                answers.append(fetch(base)[0])
                return True
            except (urllib.error.URLError, ConnectionError):
                return False  # the activator is not listening yet

        check(wait_for(first_request) and answers[0] == 403,
              f"a request without the token starts the wall, which refuses it ({answers})")
        url_file = os.path.join(consoles, "wall.url")
        if not wait_for(lambda: os.path.exists(url_file)):
            check(False, "the wall keeps its URL in the console directory: " + open(output).read())
            raise SystemExit(1)
        check(os.stat(url_file).st_mode & 0o777 == 0o600, "the URL file is 0600")
        shown = subprocess.run([console, "--web-url"], env=env, capture_output=True, text=True)
        url = shown.stdout.strip()
        check(shown.returncode == 0 and url.startswith(base + "?token="),
              f"--web-url prints the wall's URL: {shown.stdout!r} {shown.stderr!r}")
        status, page = fetch(url)
        check(status == 200 and "<html" in page.lower(), f"the page through the inherited socket ({status})")
        token = url.split("token=", 1)[1]
        with open(output, encoding="utf-8", errors="replace") as f:
            # The wall's own lines follow the activator's "Execing ...".
            lines = f.read().split("Execing", 1)[-1].splitlines()[1:]
        check(lines and all(line[:3] in ("<3>", "<4>", "<6>") for line in lines),
              f"every line into the journal has its priority: {lines}")
        check(not any(token in line for line in lines), "the token is not written into the journal")
        check(any(f"127.0.0.1:{port}" in line for line in lines), f"the journal says where it serves: {lines}")
    finally:
        activator.terminate()
        try:
            activator.wait(timeout=10)
        except subprocess.TimeoutExpired:
            activator.kill()
            check(False, "the wall ends on SIGTERM")
    check(not os.path.exists(os.path.join(consoles, "wall.url")), "the URL file goes with the wall")

print("socket activation: ok" if not failures else f"socket activation: {len(failures)} failure(s)")
sys.exit(1 if failures else 0)
