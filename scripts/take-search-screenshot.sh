#!/usr/bin/env bash
# A screenshot of the search window with the generator's live output (docs/search-window.png),
# under Xvfb, searching the loopback stand-in for the music sources. The demo library is copied
# to ~/Music/Sonvale and the programs to ~/.local/lib/sonvale for the picture, so the paths it
# shows are no paths of the machine that made it; existing folders there are left alone and the
# script stops.
# Usage: scripts/take-search-screenshot.sh [build-dir] [out-png]
set -euo pipefail
build="${1:-build}"
out="${2:-docs/search-window.png}"
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/make-demo-library.sh" "$build" >/dev/null
demo="$HOME/Music/Sonvale"
programs="$HOME/.local/lib/sonvale"
for place in "$demo" "$programs"; do
  if [ -e "$place" ]; then
    echo "take-search-screenshot: $place exists; move it away first" >&2
    exit 1
  fi
done
work="$(mktemp -d)"
server=""
xvfb=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$demo" "$programs" "$work"
}
trap cleanup EXIT
mkdir -p "$HOME/Music" "$programs"
cp -a "$build/demo-library" "$demo"
cp "$build/bin/build_music_library" "$build/tests/search/search_window_screenshot" "$programs/"
cp -a "$build/bin/assets" "$programs/" 2>/dev/null || true

python3 "$here/tests/generator_search/fixtures/music_sources_server.py" \
  --scenario "$here/tests/generator_search/fixtures/offline_demo_scenario.json" \
  --audio-dir "$work/audio" --log "$work/requests.log" >"$work/port" &
server=$!
for _ in $(seq 1 300); do
  grep -q '^PORT ' "$work/port" 2>/dev/null && break
  sleep 0.1
done
port="$(sed -n 's/^PORT //p' "$work/port")"
[ -n "$port" ] || { echo "take-search-screenshot: the stand-in for the sources did not start" >&2; exit 1; }

display=":$((90 + RANDOM % 9))"
Xvfb "$display" -screen 0 1400x860x24 >/dev/null 2>&1 &
xvfb=$!
sleep 1
mkdir -p "$(dirname "$out")"
DISPLAY="$display" QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=dummy \
  SONVALE_ARCHIVE_URL="http://127.0.0.1:$port/ia" SONVALE_COMMONS_URL="http://127.0.0.1:$port/commons" \
  SONVALE_OPENVERSE_URL="http://127.0.0.1:$port/openverse" \
  "$programs/search_window_screenshot" "$demo" "$(cd "$(dirname "$out")" && pwd)/$(basename "$out")"
echo "wrote $out"
