# Sourced by the test scripts: gives the editor tests a display. Without one,
# starts Xvfb on a free display number for the life of the calling script.
ensure_display() {
    if [ -n "${DISPLAY:-}" ]; then
        return
    fi
    local number=90
    while [ -e "/tmp/.X${number}-lock" ] || [ -e "/tmp/.X11-unix/X${number}" ]; do
        number=$((number + 1))
    done
    Xvfb ":${number}" -screen 0 1600x1200x24 -nolisten tcp >/dev/null 2>&1 &
    VEVIDOVE_XVFB_PID=$!
    trap 'kill "${VEVIDOVE_XVFB_PID}" 2>/dev/null || true' EXIT
    export DISPLAY=":${number}"
    for _ in $(seq 50); do
        [ -e "/tmp/.X11-unix/X${number}" ] && return
        sleep 0.1
    done
    echo "Xvfb did not start on ${DISPLAY}" >&2
    return 1
}
