#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks that a desktop finds the program:
# both executables, the desktop entry naming them, the icon in the icon theme, and the
# program's own pictures where the installed program looks for them.
set -euo pipefail
build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
fail=0
for f in bin/sonvale bin/build_music_library share/applications/sonvale.desktop \
         share/icons/hicolor/scalable/apps/sonvale.svg share/icons/hicolor/256x256/apps/sonvale.png \
         share/sonvale/assets/sonvale.ico share/sonvale/assets/sonvale_logo_64.png; do
  if [ ! -f "$prefix/$f" ]; then echo "missing: $f"; fail=1; fi
done
[ -x "$prefix/bin/sonvale" ] || { echo "not executable: bin/sonvale"; fail=1; }
grep -qx 'Exec=sonvale' "$prefix/share/applications/sonvale.desktop" || { echo "desktop entry does not start sonvale"; fail=1; }
grep -qx 'Icon=sonvale' "$prefix/share/applications/sonvale.desktop" || { echo "desktop entry names no icon"; fail=1; }
if command -v desktop-file-validate >/dev/null 2>&1; then
  desktop-file-validate "$prefix/share/applications/sonvale.desktop" || fail=1
fi
# The installed program prints its help from its new place.
HOME="$prefix/home" XDG_DATA_HOME="$prefix/home/data" XDG_CONFIG_HOME="$prefix/home/config" "$prefix/bin/sonvale" --help | grep -q -- "--update-check" || { echo "installed program does not run"; fail=1; }
if [ "$fail" -eq 0 ]; then echo "install check: 1 passed, 0 failed"; else echo "install check: 0 passed, 1 failed"; fi
exit "$fail"
