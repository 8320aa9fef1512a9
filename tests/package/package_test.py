#!/usr/bin/env python3
"""The Debian package, built, linted, installed, used and purged:
dpkg-buildpackage on a copy of the source tree, lintian with no error or
warning, dpkg -i on this machine, then from /usr/bin what the README shows
(a sample node and a call through the launcher, lanthorn --check, the
console list, the wall's page), the units checked by systemd-analyze verify,
and dpkg -r / --purge leaving no file of the package behind. Needs root.
    package_test.py SOURCE_DIR [WORK_DIR]
"""
import fcntl
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

source = os.path.abspath(sys.argv[1])
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, flush=True)
    return ok


def run(*command, **kw):
    return subprocess.run(list(command), capture_output=True, text=True, errors="replace", **kw)


def project_version():
    with open(os.path.join(source, "CMakeLists.txt")) as f:
        return re.search(r"project\(\w+ VERSION ([0-9.]+)", f.read()).group(1)


def build(work):
    """The packages of a clean copy of the tracked (and new) files."""
    tree = os.path.join(work, "lanthorn")
    files = run("git", "-C", source, "ls-files", "-z", "--cached", "--others", "--exclude-standard").stdout
    os.mkdir(tree)
    for name in filter(None, files.split("\0")):
        if not os.path.lexists(os.path.join(source, name)):
            continue  # deleted in the work tree
        os.makedirs(os.path.dirname(os.path.join(tree, name)), exist_ok=True)
        shutil.copy2(os.path.join(source, name), os.path.join(tree, name), follow_symlinks=False)
    started = time.monotonic()
    jobs = min(4, len(os.sched_getaffinity(0)))
    built = run("dpkg-buildpackage", "-us", "-uc", "-b", cwd=tree,
                env=dict(os.environ, DEB_BUILD_OPTIONS=f"nocheck parallel={jobs}"))
    print(f"dpkg-buildpackage: {time.monotonic() - started:.0f} s", flush=True)
    if not check(built.returncode == 0, "dpkg-buildpackage: " + built.stdout[-3000:] + built.stderr[-3000:]):
        sys.exit(1)
    return tree


def lint(work, arch):
    changes = os.path.join(work, f"lanthorn_{project_version()}_{arch}.changes")
    out = run("lintian", "-I", "--pedantic", changes).stdout
    tags = sorted(set(line for line in out.splitlines() if re.match(r"^[EWIPX]: ", line)))
    for tag in tags:
        print("lintian:", tag)
    check(not any(t[0] in "EW" for t in tags), "lintian reports errors or warnings")


def installed_files(deb):
    out = subprocess.run(["sh", "-c", f"dpkg-deb --fsys-tarfile '{deb}' | tar -t"],
                         capture_output=True, text=True).stdout
    return [n[1:] for n in out.splitlines() if n.startswith("./") and not n.endswith("/")]


def wait_for(predicate, seconds=15):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    return None


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def use(work, version):
    """What the README shows, from /usr/bin."""
    for program in ("lanthorn", "lanthorn-console", "lanthorn-launcher", "lanthorn-samplebbs",
                    "lanthorn-mktable"):
        path = "/usr/bin/" + program
        check(os.access(path, os.X_OK), path + " is installed")
        sections = run("readelf", "-S", path).stdout
        check(".symtab" not in sections and ".debug_info" not in sections, path + " is stripped")
        shown = run(path, "--version")
        print(f"{program} --version: {shown.stdout.strip()}", flush=True)
        check(shown.returncode == 0 and version in shown.stdout,
              f"{program} --version gives {version}: {shown.stdout.strip()!r} {shown.stderr.strip()!r}")
    for page in ("lanthorn", "lanthorn-console", "lanthorn-launcher", "lanthorn-samplebbs", "lanthorn-mktable"):
        check(os.path.exists(f"/usr/share/man/man1/{page}.1.gz"), f"man page {page}(1)")
    check(os.path.exists("/usr/share/doc/lanthorn/copyright"), "the docs in /usr/share/doc/lanthorn")

    st = os.stat("/run/lanthorn")
    check(st.st_mode & 0o777 == 0o700, "/run/lanthorn is 0700")
    check(run("id", "-u", "bbs").stdout.strip() == str(st.st_uid), "/run/lanthorn belongs to the BBS's user")
    verify = run("systemd-analyze", "verify", "/lib/systemd/system/lanthorn-wall.socket",
                 "/lib/systemd/system/lanthorn-wall.service",
                 "/usr/share/doc/lanthorn/examples/lanthorn-bbs.service")
    check(verify.returncode == 0 and "lanthorn" not in verify.stderr,
          "systemd-analyze verify: " + verify.stdout + verify.stderr)

    node = os.path.join(work, "remote")
    consoles = os.path.join(work, "consoles")
    made = run("lanthorn-samplebbs", node, "--drive", "S", "--remote", "--colour")
    check(made.returncode == 0, "lanthorn-samplebbs: " + made.stderr)
    local = os.path.join(work, "local")
    run("lanthorn-samplebbs", local, "--drive", "L")
    checked = run("lanthorn", "--check", cwd=local, env=dict(os.environ, LANTHORN_DRIVE_L=local))
    check(checked.returncode == 0, "lanthorn --check: " + checked.stdout + checked.stderr)

    env = dict(os.environ, LANTHORN_CONSOLE_DIR=consoles)
    port = free_port()
    launcher = subprocess.Popen(["lanthorn-launcher", "--raw", "--headless", "--node", node, "--drive", "S",
                                 "--calls", "1", str(port)], env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    wall = None
    try:
        caller = wait_for(lambda: _connect(port))
        if not check(caller is not None, "the launcher takes a call"):
            return
        seen = b""
        caller.settimeout(10)
        while b"Your choice" not in seen and b"choice" not in seen:
            data = caller.recv(4096)
            if not data:
                break
            seen += data
        check(b"choice" in seen, "the caller gets the sample menu: " + repr(seen[-200:]))
        listed = wait_for(lambda: (lambda r: r if r.returncode == 0 and "1" in r.stdout else None)(
            run("lanthorn-console", env=env)))
        check(listed is not None, "lanthorn-console lists the node on line")

        wall = subprocess.Popen(["lanthorn-console", "--web", "0"], env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        line = wall.stdout.readline()
        url = re.search(r"http://\S+", line)
        if check(url is not None, "the wall prints its URL: " + line):
            with urllib.request.urlopen(url.group(0), timeout=10) as page:
                check(page.status == 200 and b"<html" in page.read().lower(), "the wall's page")
        caller.sendall(b"A")
        caller.close()
        out, _ = launcher.communicate(timeout=30)
        check("ended: exit code 1" in out or "exit code 1" in out, "the call ends with the caller's choice: " + out)
    finally:
        for p in (launcher, wall):
            if p is not None and p.poll() is None:
                p.terminate()
                p.wait(timeout=10)


def _connect(port):
    try:
        return socket.create_connection(("127.0.0.1", port), timeout=2)
    except OSError:
        return None


def dpkg(*args, seconds=600):
    """dpkg, waiting while another dpkg or apt holds its lock."""
    deadline = time.monotonic() + seconds
    while True:
        done = run("dpkg", *args)
        if done.returncode == 0 or "lock" not in done.stderr or time.monotonic() > deadline:
            return done
        time.sleep(1)


def main():
    arch = run("dpkg", "--print-architecture").stdout.strip()
    version = project_version()
    with tempfile.TemporaryDirectory(prefix="lanthorn-package-") as work:
        build(work)
        lint(work, arch)
        # One installed test at a time on a machine (other work trees may run
        # theirs), and never over a lanthorn installed for real.
        lock = open("/run/lock/lanthorn-package-test.lock", "w")
        fcntl.flock(lock, fcntl.LOCK_EX)
        if run("dpkg-query", "-W", "-f=${Status}", "lanthorn").stdout.startswith("install ok"):
            print("lanthorn is installed on this machine already: the test would replace it")
            return 1
        deb = os.path.join(work, f"lanthorn_{version}_{arch}.deb")
        dbgsym = os.path.join(work, f"lanthorn-dbgsym_{version}_{arch}.deb")
        check(os.path.exists(dbgsym) and any(n.endswith(".debug") for n in installed_files(dbgsym)),
              "the debug symbols are in lanthorn-dbgsym")
        files = installed_files(deb)
        installed = dpkg("-i", deb)
        if check(installed.returncode == 0, "dpkg -i: " + installed.stdout + installed.stderr):
            try:
                use(work, version)
            finally:
                removed = dpkg("-r", "lanthorn")
                check(removed.returncode == 0, "dpkg -r: " + removed.stderr)
                left = [f for f in files if os.path.lexists(f)]
                check(not left, f"dpkg -r leaves {left}")
                purged = dpkg("--purge", "lanthorn")
                check(purged.returncode == 0, "dpkg --purge: " + purged.stderr)
                left = [f for f in files + ["/run/lanthorn"] if os.path.lexists(f)]
                left += [os.path.join(d, n) for d in ("/etc/systemd/system", "/var/lib/systemd/deb-systemd-helper-enabled")
                         for _, _, names in os.walk(d) for n in names if "lanthorn" in n]
                check(not left, f"dpkg --purge leaves {left}")
    print("package: ok" if not failures else f"package: {len(failures)} failure(s)")
    return 1 if failures else 0


sys.exit(main())
