"""What one call asks of the file server: the door's system calls on the
shared DATA directory and its files, by kind, from the start to the menu
and the caller's quit (strace -f -y). On a distributed mount each of them is
a request to the server (FUSE passes every one on when the mount keeps no
entry or attribute cache and does direct I/O, as the bed's mounts do); the
server's own count (GlusterFS's profile) is taken beside it where the bed
gives one, since a name lookup there can cost more than one request.
"""
import os
import re
import subprocess

# Kinds in the order the tables show them.
KINDS = ["lookups", "listings", "opens", "attributes", "reads", "writes", "lock takes",
         "lock releases", "lock queries", "closes", "syncs", "cache drops", "other"]

CALL = re.compile(r"^\d+\s+(\w+)\((.*)$")
LOCK = re.compile(r"F_(?:OFD_)?(SETLKW?|GETLK)\w*, \{l_type=(F_\w+)")


def kind_of(name, args):
    if name in ("newfstatat", "statx", "stat", "lstat", "access", "faccessat", "faccessat2",
                "readlink", "readlinkat"):
        return "attributes" if "AT_EMPTY_PATH" in args else "lookups"
    if name in ("fstat",):
        return "attributes"
    if name in ("getdents64", "getdents"):
        return "listings"
    if name in ("openat", "open"):
        return "listings" if "O_DIRECTORY" in args else "opens"
    if name in ("pread64", "read", "readv", "preadv"):
        return "reads"
    if name in ("pwrite64", "write", "writev", "pwritev", "ftruncate"):
        return "writes"
    if name == "fcntl":
        m = LOCK.search(args)
        if not m:
            return "other"
        if m.group(1) == "GETLK":
            return "lock queries"
        return "lock releases" if m.group(2) == "F_UNLCK" else "lock takes"
    if name == "close":
        return "closes"
    if name in ("fsync", "fdatasync"):
        return "syncs"
    if name in ("fadvise64", "posix_fadvise"):
        return "cache drops"    # the client's own pages: no request to the server
    return "other"


def count_trace(path, marks):
    """Counts by kind of the calls in an strace -f -y output that name one
    of `marks` (the shared directory's files as named through the node's
    DATA link and as resolved, and the directory itself as a descriptor)."""
    counts = dict.fromkeys(KINDS, 0)
    with open(path, errors="replace") as f:
        for line in f:
            m = CALL.match(line)
            if not m or not any(mark in line for mark in marks):
                continue
            counts[kind_of(m.group(1), m.group(2))] += 1
    return counts


def traced_call(tools, path, data, line, env, trace_file, more, prompt, timeout):
    """One call of the door in node directory `path` (its DATA the shared
    `data`) under strace, on the caller's `line`: to the menu's "- More -",
    one page on to the prompt, and the caller's quit. The counts by kind, or
    None when the call did not reach the menu."""
    proc = subprocess.Popen(["strace", "-f", "-qq", "-y", "-o", trace_file, tools.door],
                            cwd=path, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    reached = line.wait_for(more, timeout) is not None
    try:
        if reached:
            os.write(line.master, b"N")
            line.wait_for(prompt, timeout, start=line.received.find(more))
        os.write(line.master, b"Q")
        while proc.poll() is None:
            line.read(0.05)
    except OSError:
        proc.kill()
        proc.wait()
    if not reached:
        return None
    shared = os.path.realpath(data)
    return count_trace(trace_file, (shared + "/", shared + ">", os.path.join(path, "DATA", "")))
