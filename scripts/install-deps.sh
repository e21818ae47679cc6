#!/usr/bin/env bash
# Installs everything Sonvale needs to build, run and test on Debian.
# Idempotent: packages already present are skipped, and the script is cheap to run again.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config ccache git clang-format
  qt6-base-dev qt6-base-dev-tools libgl1-mesa-dev
  rapidjson-dev libicu-dev libfmt-dev libzip-dev zipcmp zipmerge ziptool
  ffmpeg libchromaprint-dev libchromaprint-tools libkissfft-dev
  libsqlite3-dev sqlite3
  python3
  xvfb xauth x11-utils imagemagick fonts-dejavu-core fonts-noto-color-emoji
  chromium nodejs
  dbus
  clang-19 libclang-rt-19-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

if [ "${#missing[@]}" -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Some Node.js builds bring npm with them; Debian's own nodejs needs the npm package beside it.
if ! command -v npm >/dev/null 2>&1; then
  $SUDO apt-get install -y -qq --no-install-recommends npm
fi

# Browser tests of the generated HTML page drive Debian's chromium through playwright-core.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ -f "$here/tests/browser/package.json" ] && [ ! -d "$here/tests/browser/node_modules/playwright-core" ]; then
  echo "install-deps: installing playwright-core"
  (cd "$here/tests/browser" && npm install --no-audit --no-fund --silent)
fi

touch "$here/.deps-installed" 2>/dev/null || true
