#!/usr/bin/env python3
"""Draws the benchmark figures of bench-results.json as SVG charts.

    bench/charts.py RESULTS_JSON OUTPUT_DIR

Needs matplotlib (Debian: python3-matplotlib, installed by tools/setup.sh).
Each chart is drawn only when its figure is in the results.
"""
import json
import os
import statistics
import sys

import matplotlib

matplotlib.use("svg")
import matplotlib.pyplot as plt  # noqa: E402

plt.rcParams.update({"font.size": 9, "svg.hashsalt": "lanthorn", "figure.dpi": 100})
DOOR = "#c0392b"
REFERENCE = "#7f8c8d"


def save(fig, out_dir, name):
    path = os.path.join(out_dir, name)
    fig.tight_layout()
    fig.savefig(path, metadata={"Date": None})
    plt.close(fig)
    print("chart:", path)


def ratios_chart(r, out_dir):
    """Each measured value beside its reference, one panel per figure."""
    panels = []
    if "startup" in r:
        s = r["startup"]
        panels.append(("2. start-up less the pause (ms)", "door, 1M users",
                       statistics.median(s["door_s"]) * 1e3, "null process",
                       statistics.median(s["null_s"]) * 1e3))
    if "output" in r:
        o = r["output"]
        panels.append(("4. 1 MB listing (ms)", "door", statistics.median(o["door_s"]) * 1e3,
                       "C writer into the PTY", statistics.median(o["pty_s"]) * 1e3))
    if "serial" in r and r["serial"].get("instructions_per_byte"):
        s = r["serial"]
        panels.append(("serial path (instructions a byte)", "now", s["instructions_per_byte"],
                       "before this round", s["before_instructions_per_byte"]))
    if "memory" in r:
        m = r["memory"]
        panels.append(("5. peak RSS (kB)", "door, 1M users", m["rss_kb"].get("1000000", 0),
                       "null program", m["null_kb"]))
    if not panels:
        return
    fig, axes = plt.subplots(1, len(panels), figsize=(2.6 * len(panels), 2.8))
    if len(panels) == 1:
        axes = [axes]
    for ax, (title, a, av, b, bv) in zip(axes, panels):
        bars = ax.bar([a, b], [av, bv], color=[DOOR, REFERENCE])
        ax.bar_label(bars, fmt="%.4g")
        ax.set_title(title + "\nratio %.2f" % (av / bv if bv else 0), fontsize=9)
        ax.tick_params(axis="x", labelsize=8)
        ax.margins(y=0.2)
    save(fig, out_dir, "figures.svg")


def lookup_chart(r, out_dir):
    """Look-up time against the number of users, the engine and SQLite."""
    rows = r.get("lookup", {}).get("timings", [])
    if not rows:
        return
    fig, ax = plt.subplots(figsize=(5, 3))
    for cache, style in (("k10", "o-"), ("k255", "s-")):
        pts = sorted((x["users"], x["engine_ns"] / 1e3) for x in rows if x["cache"] == cache)
        if pts:
            ax.plot(*zip(*pts), style, color=DOOR if cache == "k10" else "#e67e22",
                    label="engine, PageBufferK %s" % cache[1:])
    sq = sorted({(x["users"], x["sqlite_ns"] / 1e3) for x in rows})
    ax.plot(*zip(*sq), "^--", color=REFERENCE, label="SQLite")
    ax.set_xscale("log")
    ax.set_xlabel("users in the file")
    ax.set_ylabel("µs per look-up")
    ax.set_ylim(bottom=0)
    ax.set_title("1. look-up of a caller by name")
    ax.legend(fontsize=8)
    save(fig, out_dir, "lookup.svg")


def nodes_panel(ax, runs, title):
    starts = [t * 1e3 for run in runs for t in run.get("startup_s", [])]
    if not starts:
        ax.set_axis_off()
        ax.set_title(title + "\nnot run", fontsize=9)
        return
    ax.hist(starts, bins=40, color=DOOR)
    ax.set_yscale("log")
    medians = [run["median_s"] * 1e3 for run in runs if run.get("median_s") is not None]
    p99s = [run["p99_s"] * 1e3 for run in runs if run.get("p99_s") is not None]
    for q, label in ((statistics.median(medians), "median"), (statistics.median(p99s), "99th")):
        ax.axvline(q, color=REFERENCE, linestyle="--")
        ax.text(q, ax.get_ylim()[1] * 0.9, " " + label, fontsize=8)
    right = ", ".join("%d" % run["right"] for run in runs)
    ax.set_xlabel("start-up less the pause (ms)")
    ax.set_ylabel("doors (all runs)")
    ax.set_title("%s\nright record in each run: %s of %d" % (title, right, runs[0]["nodes"]),
                 fontsize=9)


def nodes_chart(r, out_dir):
    """The start-up of the many doors as a distribution, on a local directory
    and on the distributed mount (two client machines)."""
    local = r.get("nodes") or []
    dfs = (r.get("nodes_dfs") or {}).get("runs") or []
    if not local and not dfs:
        return
    fig, axes = plt.subplots(1, 2, figsize=(9, 3.2))
    nodes_panel(axes[0], local, "local directory")
    nodes_panel(axes[1], dfs, "GlusterFS, two client machines")
    runs = local or dfs
    fig.suptitle("6. %d doors started at once, host posting every 1 ms, %d runs; a lock retry "
                 "costs its 100 ms pause" % (runs[0]["nodes"], len(runs)), fontsize=9)
    save(fig, out_dir, "nodes.svg")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[1]) as f:
        results = json.load(f)
    os.makedirs(sys.argv[2], exist_ok=True)
    ratios_chart(results, sys.argv[2])
    lookup_chart(results, sys.argv[2])
    nodes_chart(results, sys.argv[2])


if __name__ == "__main__":
    main()
