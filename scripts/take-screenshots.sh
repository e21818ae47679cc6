#!/usr/bin/env bash
# Screenshots of the main window (at its default and at its smallest size), the player bar, the
# waveform preview and the statistics window on the demo library, in German and English, under
# Xvfb, and the demo library's charts exported as PNG files (docs/charts-demo). The demo is
# copied to ~/Music/Sonvale for the pictures, so the working folder they show is no path of the
# machine that made them; an existing folder there is left alone and the script stops.
# Usage: scripts/take-screenshots.sh [build-dir] [out-dir]
set -euo pipefail
build="${1:-build}"
out="${2:-docs}"
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/make-demo-library.sh" "$build" >/dev/null
demo="$HOME/Music/Sonvale"
if [ -e "$demo" ]; then
  echo "take-screenshots: $demo exists; move it away first" >&2
  exit 1
fi
mkdir -p "$HOME/Music"
cp -a "$build/demo-library" "$demo"
# The picture program beside the tests finds the logo in the working folder, as sonvale does
# beside itself.
cp "$build/bin/assets/sonvale_logo_64.png" "$demo/assets/" 2>/dev/null || true
settings="$demo/assets/music_cache/sonvale_settings.json"
display=":$((90 + RANDOM % 9))"
Xvfb "$display" -screen 0 1400x860x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$demo"' EXIT
sleep 1
mkdir -p "$out"
for lang in de en; do
  cp "$settings" "$settings.keep" 2>/dev/null || true
  python3 - "$settings" "$lang" <<'PY'
import json, sys
path, lang = sys.argv[1], sys.argv[2]
try:
    data = json.load(open(path, encoding="utf-8"))
except Exception:
    data = {}
data["language"] = lang
json.dump(data, open(path, "w", encoding="utf-8"), indent=2, ensure_ascii=False)
PY
  DISPLAY="$display" SONVALE_ROOT="$demo" SDL_AUDIODRIVER=dummy "$build/bin/sonvale" >/dev/null 2>&1 &
  app=$!
  sleep 3
  DISPLAY="$display" import -window root -crop 1320x800+0+0 "$out/main-window-$lang.png"
  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
  mv "$settings.keep" "$settings" 2>/dev/null || true
done
# The main window at its smallest size.
DISPLAY="$display" QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=dummy \
  "$build/tests/table/main_window_screenshots" "$demo" "$out"
# The statistics window on the same library, and its charts exported as PNG files.
DISPLAY="$display" QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=dummy \
  "$build/tests/statistics/statistics_screenshots" "$demo" "$out"
# The player bar while a track plays, and the waveform preview.
DISPLAY="$display" QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=dummy \
  "$build/tests/playback/player_screenshots" "$demo" "$out"
echo "wrote $out/main-window-{de,en}.png, $out/player-bar.png, $out/waveform.png, $out/main-window-min-{de,en}.png and the statistics pictures"
