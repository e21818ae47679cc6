#!/usr/bin/env bash
# Runs every benchmark against synthetic catalogs (made once under bench/data).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-build}"
data="$here/data"
python3 "$here/make_synthetic_catalog.py" "$data" 10000 50000 100000
for b in "$build"/bench/bench_*; do
  [ -f "$b" ] || continue
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" "$data" "$here"
done
echo "== sonvale (start-up and memory of the real program)"
python3 "$here/app_bench.py" "$build" "$data" 100000 5
