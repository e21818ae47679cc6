#!/usr/bin/env bash
# Runs every fuzz target of a SONVALE_FUZZ build for FUZZ_SECONDS each, starting from the
# checked-in corpus, and prints executions and crashes per target. New inputs that find more
# code stay in the build folder's corpus; crashing inputs land in its crashes folder.
set -uo pipefail
build="${1:-build-fuzz}"
seconds="${2:-${FUZZ_SECONDS:-60}}"
here="$(cd "$(dirname "$0")" && pwd)"
work="$build/fuzz-work"
mkdir -p "$work"
printf '%-20s %12s %8s %8s\n' target executions crashes corpus
failed=0
for exe in "$build"/tests/fuzz/fuzz_*; do
  [ -f "$exe" ] && [ -x "$exe" ] || continue
  name="$(basename "$exe")"
  target="${name#fuzz_}"
  corpus="$work/corpus/$target"
  crashes="$work/crashes/$target"
  mkdir -p "$corpus" "$crashes"
  log="$work/$target.log"
  # -rss_limit_mb: the readers refuse inflated members long before this.
  ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen \
    UBSAN_OPTIONS="print_stacktrace=1:suppressions=$here/ubsan.supp" \
    ASAN_SYMBOLIZER_PATH="$(command -v llvm-symbolizer-19 || command -v llvm-symbolizer || true)" \
    "$exe" -max_total_time="$seconds" -print_final_stats=1 -rss_limit_mb=4096 -timeout=30 \
    -artifact_prefix="$crashes/" "$corpus" "$here/corpus/$target" >"$log" 2>&1
  runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)"
  # A check that only reports counts as a crash too.
  found="$(( $(find "$crashes" -type f | wc -l) + $(grep -c 'runtime error' "$log") ))"
  size="$(find "$corpus" -type f | wc -l)"
  printf '%-20s %12s %8s %8s\n' "$target" "${runs:-?}" "$found" "$size"
  if [ "$found" -gt 0 ] || [ -z "$runs" ]; then
    failed=1
    grep -m 5 -E 'ERROR|SUMMARY|runtime error|fuzz check failed' "$log" | sed 's/^/    /'
  fi
done
exit "$failed"
