#!/usr/bin/env bash
# Every C++ file of src/, tests/ and bench/ is laid out as the project's .clang-format says, so a
# diff shows what changed and nothing else. Fix a failure with:
#   find src tests bench -name '*.cpp' -o -name '*.h' | xargs clang-format -i
set -euo pipefail
cd "$1"
if ! command -v clang-format >/dev/null 2>&1; then
  echo "clang-format is not installed (scripts/install-deps.sh installs it)"
  exit 1
fi
mapfile -t files < <(find src tests bench \( -name node_modules -o -name corpus \) -prune -o \
                          \( -name '*.cpp' -o -name '*.h' \) -print | sort)
clang-format --dry-run --Werror "${files[@]}"
echo "${#files[@]} files laid out as .clang-format says"
