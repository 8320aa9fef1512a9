#!/usr/bin/env python3
"""Checks the project's #include "..." lines against two rules.

Layers: a file of a layer folder includes its own folder and the layers
below it, nothing beside it or above it. The platform's libraries are layer
folders of their own (platform/dos, platform/pc, ...). Test code (a name with
"_test" in it) and the free folders may include anything.

Links: a library's sources include only headers of the library itself and of
the libraries it links (directly or through them), so that every include path
being the repository root still lets no library use what it does not link.
The library list comes from the build (library_manifest.txt).

Usage: check_includes.py ROOT MANIFEST
       check_includes.py --self-test
"""
import os
import re
import sys
import tempfile

# From the bottom up; a folder includes the rows below its own, and folders
# of one row do not include each other.
LAYER_ROWS = [
    # The process: clock, events, exit chain, heap, signals, standard error.
    ["platform/process"],
    # DOS services, names, locks, text files, CP437, the little-endian
    # helpers; and the PC: port bus, 8259 pair, 8250 UART, the wire interface,
    # the multitasker. Each stands on the process alone.
    ["platform/dos", "platform/pc"],
    # What a UART's wire can be (on the PC and DOS's CP437); the local screen
    # and keyboard; the network shell (on DOS).
    ["platform/line", "platform/screen", "platform/netshell"],
    # The node console, on the screen.
    ["platform/console"],
    # The test machine: the whole platform's state for one test.
    ["platform/testing"],
    # The screen toolkit the program is written against.
    ["toolkit"],
    # The serial driver, the database engine, and the table writer that
    # tests, tools, fuzz targets and benchmarks use to check the engine:
    # beside it, so neither sees the other.
    ["comm", "db", "tablewriter"],
    # The local console, the host's files, the user database.
    ["console", "host", "userdb"],
    ["menu"],
    ["check"],
    ["app"],
]
LAYERS = {folder: level for level, row in enumerate(LAYER_ROWS) for folder in row}
FREE = {"tools", "tests", "bench", "fuzz"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCE = (".cc", ".h")


def folder_of(path):
    """The layer or free folder that holds `path`, or None."""
    parts = path.replace(os.sep, "/").split("/")
    for n in range(len(parts) - 1, 0, -1):
        folder = "/".join(parts[:n])
        if folder in LAYERS or folder in FREE:
            return folder
    return None


def is_test_code(path):
    return "_test" in os.path.basename(path)


def includes(root, path):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if m:
                yield number, m.group(1)


def source_files(root):
    for dirpath, dirs, names in os.walk(root):
        if dirpath == root:
            dirs[:] = [d for d in dirs if not d.startswith(".") and not d.startswith("build")]
        for name in sorted(names):
            if name.endswith(SOURCE):
                yield os.path.relpath(os.path.join(dirpath, name), root)


def project_files(root):
    return sorted(p for p in source_files(root) if folder_of(p))


def unknown_folders(root):
    """Folders with C++ sources that the layer table does not name."""
    return sorted({os.path.dirname(p) for p in source_files(root) if not folder_of(p)})


def check_layers(root):
    errors = []
    for top in unknown_folders(root):
        errors.append(f"{top}/: a folder of sources with no place in the layer table")
    for path in project_files(root):
        folder = folder_of(path)
        for number, target in includes(root, path):
            if not os.path.isfile(os.path.join(root, target)):
                errors.append(f"{path}:{number}: \"{target}\" is not a path from the repository root")
                continue
            to = folder_of(target)
            if folder in FREE or is_test_code(path) or to == folder:
                continue
            if to is None:
                errors.append(f"{path}:{number}: \"{target}\" is in no folder of the layer table")
            elif to in FREE:
                errors.append(f"{path}:{number}: {folder}/ includes {to}/ (tools and tests sit above every layer)")
            elif LAYERS[to] > LAYERS[folder]:
                errors.append(f"{path}:{number}: {folder}/ includes {to}/, a layer above it")
            elif LAYERS[to] == LAYERS[folder]:
                errors.append(f"{path}:{number}: {folder}/ includes {to}/, a layer beside it")
    return errors


def read_manifest(path):
    libraries = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line:
                continue
            name, sources, links = line.split("|")
            libraries[name] = (
                [s for s in sources.split(";") if s],
                [l for l in links.split(";") if l],
            )
    return libraries


def check_links(root, libraries):
    owner = {}   # header -> the library with the .cc of the same name
    folder_libraries = {}
    for name, (sources, _) in libraries.items():
        for src in sources:
            stem, _ = os.path.splitext(src)
            owner[stem + ".h"] = name
            folder_libraries.setdefault(os.path.dirname(src), set()).add(name)

    def closure(name, seen):
        if name not in seen:
            seen.add(name)
            for link in libraries[name][1]:
                closure(link, seen)
        return seen

    errors = []
    for name, (sources, _) in sorted(libraries.items()):
        reach = closure(name, set())
        files = set(sources)
        files |= {os.path.splitext(s)[0] + ".h" for s in sources}
        for path in sorted(files):
            if not os.path.isfile(os.path.join(root, path)):
                continue
            for number, target in includes(root, path):
                if target in owner:
                    allowed = {owner[target]}
                else:
                    allowed = folder_libraries.get(os.path.dirname(target), set())
                if allowed and not allowed & reach:
                    errors.append(f"{path}:{number}: {name} includes {target} of "
                                  f"{' or '.join(sorted(allowed))}, which it does not link")
    return errors


def run(root, manifest):
    errors = check_layers(root)
    if manifest:
        errors += check_links(root, read_manifest(manifest))
    for e in errors:
        print(e)
    return 1 if errors else 0


def self_test():
    """The checker on small trees: each fault is found, a clean tree passes."""
    cases = [
        ("clean", {"platform/dos/a.h": "", "toolkit/b.cc": '#include "platform/dos/a.h"\n'}, 0),
        ("upward", {"menu/m.h": "", "platform/dos/a.cc": '#include "menu/m.h"\n'}, 1),
        ("sideways", {"db/d.h": "", "comm/c.cc": '#include "db/d.h"\n'}, 1),
        ("platform downward", {"platform/pc/u.h": "", "platform/line/w.cc": '#include "platform/pc/u.h"\n'}, 0),
        ("platform upward", {"platform/line/w.h": "", "platform/pc/u.cc": '#include "platform/line/w.h"\n'}, 1),
        ("platform sideways", {"platform/dos/d.h": "", "platform/pc/u.cc": '#include "platform/dos/d.h"\n'}, 1),
        ("platform into its tests", {"platform/testing/m.h": "", "platform/dos/t.cc": '#include "platform/testing/m.h"\n'}, 1),
        ("engine into table writer", {"tablewriter/w.h": "", "db/d.cc": '#include "tablewriter/w.h"\n'}, 1),
        ("table writer into engine", {"db/d.h": "", "tablewriter/w.cc": '#include "db/d.h"\n'}, 1),
        ("into tools", {"tools/t.h": "", "db/d.cc": '#include "tools/t.h"\n'}, 1),
        ("test code free", {"tools/t.h": "", "db/d_test.cc": '#include "tools/t.h"\n'}, 0),
        ("not from root", {"db/d.h": "", "db/e.cc": '#include "d.h"\n'}, 1),
        ("unknown folder", {"extra/x.cc": ""}, 1),
        ("unknown platform folder", {"platform/x.cc": ""}, 1),
        ("unknown platform sub-folder", {"platform/extra/x.cc": ""}, 1),
        ("unlinked", {"platform/dos/a.cc": "", "platform/dos/a.h": "", "platform/dos/b.cc": "",
                      "platform/dos/b.h": "", "toolkit/t.cc": '#include "platform/dos/b.h"\n',
                      "MANIFEST": "pa|platform/dos/a.cc|\npb|platform/dos/b.cc|\ntk|toolkit/t.cc|pa\n"}, 1),
        ("linked", {"platform/dos/a.cc": "", "platform/dos/a.h": "", "toolkit/t.cc": '#include "platform/dos/a.h"\n',
                    "MANIFEST": "pa|platform/dos/a.cc|\ntk|toolkit/t.cc|pa\n"}, 0),
    ]
    failures = 0
    for name, files, expected in cases:
        with tempfile.TemporaryDirectory() as root:
            for path, text in files.items():
                os.makedirs(os.path.dirname(os.path.join(root, path)) or root, exist_ok=True)
                with open(os.path.join(root, path), "w") as f:
                    f.write(text)
            manifest = os.path.join(root, "MANIFEST") if "MANIFEST" in files else None
            if manifest:
                os.rename(manifest, manifest + ".txt")
                manifest += ".txt"
            with open(os.devnull, "w") as quiet:
                saved, sys.stdout = sys.stdout, quiet
                try:
                    got = run(root, manifest)
                finally:
                    sys.stdout = saved
        if got != expected:
            print(f"self-test {name}: exit {got}, expected {expected}")
            failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    if sys.argv[1:] == ["--self-test"]:
        sys.exit(self_test())
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(run(sys.argv[1], sys.argv[2]))
