#!/usr/bin/env bash
# Builds and runs the tests under AddressSanitizer with UBSan, then under
# ThreadSanitizer, each in its own build folder.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

"$root/scripts/setup.sh"
source "$root/scripts/display.sh"
ensure_display
for sanitizer in ASAN TSAN; do
    build="$root/build-${sanitizer,,}"
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEVIDOVE_${sanitizer}=ON
    cmake --build "$build" --parallel 2
    ctest --test-dir "$build" --output-on-failure --timeout 1800
done
