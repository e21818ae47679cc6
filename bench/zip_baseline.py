#!/usr/bin/env python3
"""Packs files into a ZIP with Python's zipfile (deflate, default level), as the baseline of
snapshot packing.

Usage: zip_baseline.py OUT_ZIP FILE...   Prints "pack SECONDS" (the packing alone).
"""
import os
import sys
import time
import zipfile

out, files = sys.argv[1], sys.argv[2:]
t = time.perf_counter()
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
    for path in files:
        z.write(path, os.path.basename(path))
print(f"pack {time.perf_counter() - t:.6f}")
os.unlink(out)
