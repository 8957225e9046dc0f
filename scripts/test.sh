#!/usr/bin/env bash
# Sets up this machine, builds everything in Release, runs every test through
# CTest, then each fuzz target for 30 s in its own clang build (build-fuzz).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VEVIDOVE_BUILD_DIR:-$root/build}"

"$root/scripts/setup.sh"
source "$root/scripts/display.sh"
ensure_display
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --parallel 2
ctest --test-dir "$build" --output-on-failure --timeout 900
"$root/scripts/fuzz.sh" 30
