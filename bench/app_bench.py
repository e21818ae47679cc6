#!/usr/bin/env python3
"""Start-up and memory of the real `sonvale` process on a synthetic catalog.

Usage: app_bench.py BUILD_DIR DATA_DIR [COUNT] [ROUNDS]   (defaults: 100000 records, 5 rounds)

Start-up: the time from starting the process to the first paint of the filled table (the
program prints it under SONVALE_BENCH_PROBE=first_paint), against Python's json.load of the
same catalog. Baseline and measured runs are interleaved, the same number of each; the ratio
prints as min/median/max over the rounds.

Memory: one run under SONVALE_BENCH_PROBE=exercise (10 language switches and 10 curation
clicks, each with its save, generator rerun and reload) gives the resident memory at the first
paint, after the switches, after the clicks and the peak, each against the catalog file's size,
and beside each the part of it the C library's heaps hand out (the rest is code, libraries and
memory the heaps keep).
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

MEMORY_GOAL = 2.5  # x the catalog file, this goal
MEMORY_BAR = 3.0   # x the catalog file, the bar set before it


def python_load_seconds(catalog):
    code = ("import json,sys,time\nt=time.perf_counter()\n"
            "with open(sys.argv[1],encoding='utf-8') as f: json.load(f)\n"
            "print(time.perf_counter()-t)")
    out = subprocess.run([sys.executable, "-c", code, catalog], check=True, capture_output=True, text=True)
    return float(out.stdout.strip())


def run_probe(sonvale, root, mode, timeout):
    env = dict(os.environ, SONVALE_ROOT=root, SONVALE_BENCH_PROBE=mode)
    env.setdefault("QT_QPA_PLATFORM", "offscreen")
    started = time.monotonic()
    out = subprocess.run([sonvale], env=env, capture_output=True, text=True, timeout=timeout)
    values = {}
    for line in out.stdout.splitlines():
        parts = line.split()
        if len(parts) == 2:
            try:
                values[parts[0]] = float(parts[1])
            except ValueError:
                pass
    if out.returncode != 0 or "first_paint" not in values:
        sys.exit(f"sonvale ({mode}) ended with {out.returncode}: {out.stderr[-2000:]}")
    values["started"] = started
    return values


def fresh_root(catalog):
    root = tempfile.mkdtemp(prefix="sonvale-bench-")
    cache = os.path.join(root, "assets", "music_cache")
    os.makedirs(cache)
    shutil.copyfile(catalog, os.path.join(cache, "music_library.json"))
    return root


def spread(values):
    return min(values), statistics.median(values), max(values)


def main():
    build, data = sys.argv[1], sys.argv[2]
    count = sys.argv[3] if len(sys.argv) > 3 else "100000"
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    sonvale = os.path.join(build, "bin", "sonvale")
    catalog = os.path.join(data, count, "assets", "music_cache", "music_library.json")
    size = os.path.getsize(catalog)
    print(f"sonvale on {count} records ({size / 2**20:.1f} MiB catalog), {rounds} interleaved rounds")

    starts, loads, ratios = [], [], []
    root = fresh_root(catalog)
    try:
        for _ in range(rounds):
            load = python_load_seconds(catalog)
            probe = run_probe(sonvale, root, "first_paint", 600)
            start = probe["first_paint"] - probe["started"]
            starts.append(start)
            loads.append(load)
            ratios.append(start / load)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    for name, values, unit in (("start to first painted table", starts, " s"),
                               ("Python json.load (baseline)", loads, " s"),
                               ("ratio", ratios, "")):
        low, mid, high = spread(values)
        print(f"  {name:<32} min {low:8.3f}{unit}  median {mid:8.3f}{unit}  max {high:8.3f}{unit}")

    root = fresh_root(catalog)
    try:
        probe = run_probe(sonvale, root, "exercise", 3600)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print(f"  memory against the catalog file (goal <= {MEMORY_GOAL} x, bar {MEMORY_BAR} x):")
    for key, name in (("rss_first_paint", "at the first paint"),
                      ("rss_after_languages", "after 10 language switches"),
                      ("rss_after_clicks", "after 10 curation clicks"),
                      ("peak_rss_first_paint", "peak up to the first paint"),
                      ("peak_rss_after_languages", "peak up to the switches' end"),
                      ("peak_rss", "peak")):
        value = probe.get(key, 0.0)
        line = f"    {name:<30} {value / 2**20:8.1f} MiB  {value / size:5.2f} x"
        if key + "_heap" in probe:
            line += f"  (heaps in use {probe[key + '_heap'] / 2**20:7.1f} MiB)"
        print(line)


if __name__ == "__main__":
    main()
