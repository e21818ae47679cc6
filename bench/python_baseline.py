#!/usr/bin/env python3
"""Times Python's json.load and json.dump(indent=2, ensure_ascii=False) of one catalog.

Prints two lines: "load SECONDS" and "dump SECONDS" (best of REPEAT runs, default 1).
"""
import json
import os
import sys
import tempfile
import time

path = sys.argv[1]
repeat = int(sys.argv[2]) if len(sys.argv) > 2 else 1
best_load = best_dump = float("inf")
for _ in range(repeat):
    t = time.perf_counter()
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    best_load = min(best_load, time.perf_counter() - t)
    fd, tmp = tempfile.mkstemp(dir=os.path.dirname(path))
    t = time.perf_counter()
    with os.fdopen(fd, "w", encoding="utf-8") as f:
        json.dump(data, f, indent=2, ensure_ascii=False)
    best_dump = min(best_dump, time.perf_counter() - t)
    os.unlink(tmp)
print(f"load {best_load:.6f}")
print(f"dump {best_dump:.6f}")
