#!/usr/bin/env bash
# Runs a command on an X server of its own: a fresh Xvfb without a window
# manager, which no other client has used, so no window-manager atoms exist
# there until the command makes them. Exits 77 (skipped) when Xvfb is missing.
#
#   tests/host/on-fresh-display.sh COMMAND [ARGS...]
set -uo pipefail

if ! command -v Xvfb >/dev/null 2>&1; then
    echo "Xvfb is not installed: skipped"
    exit 77
fi

work="$(mktemp -d)"
# -displayfd: Xvfb picks a free display number and writes it once it accepts
# clients, so nothing here has to connect to find out.
Xvfb -displayfd 3 -nolisten tcp -screen 0 1600x1200x24 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
cleanup() {
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    if ! kill -0 "$xvfb" 2>/dev/null; then
        echo "Xvfb did not start:" >&2
        cat "$work/xvfb.log" >&2
        exit 1
    fi
    sleep 0.1
done
number="$(head -n 1 "$work/display")"
if [ -z "$number" ]; then
    echo "Xvfb gave no display number in 10 s" >&2
    exit 1
fi

DISPLAY=":$number" "$@"
