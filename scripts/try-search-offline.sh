#!/usr/bin/env bash
# Starts Sonvale on the demo library with the three music sources replaced by the loopback
# stand-in of the tests (tests/generator_search/fixtures/music_sources_server.py), so that
# "Search more songs..." really finds, downloads and adds free tracks without the internet.
#
# Usage: scripts/try-search-offline.sh [build-dir] [scenario.json]
set -euo pipefail

HERE="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${1:-$HERE/build}"
SCENARIO="${2:-$HERE/tests/generator_search/fixtures/offline_demo_scenario.json}"
bash "$HERE/scripts/make-demo-library.sh" "$BUILD_DIR"
BUILD_DIR="$(cd "$BUILD_DIR" && pwd)"

WORK="$(mktemp -d)"
SERVER_PID=""
cleanup() {
  [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

python3 "$HERE/tests/generator_search/fixtures/music_sources_server.py" --scenario "$SCENARIO" \
  --audio-dir "$WORK/audio" --log "$WORK/requests.log" >"$WORK/port" &
SERVER_PID=$!
for _ in $(seq 1 300); do
  grep -q '^PORT ' "$WORK/port" 2>/dev/null && break
  kill -0 "$SERVER_PID" 2>/dev/null || { echo "the stand-in for the sources did not start" >&2; exit 1; }
  sleep 0.1
done
PORT="$(sed -n 's/^PORT //p' "$WORK/port")"
[ -n "$PORT" ] || { echo "the stand-in for the sources gave no port" >&2; exit 1; }
echo "music sources answered on http://127.0.0.1:$PORT (archive /ia, commons /commons, openverse /openverse)"

export SONVALE_ARCHIVE_URL="http://127.0.0.1:$PORT/ia"
export SONVALE_COMMONS_URL="http://127.0.0.1:$PORT/commons"
export SONVALE_OPENVERSE_URL="http://127.0.0.1:$PORT/openverse"
SONVALE_ROOT="${SONVALE_ROOT:-$BUILD_DIR/demo-library}" "$BUILD_DIR/bin/sonvale" "${@:3}"
