#!/usr/bin/env bash
# Measures the DSP load of `vevidove jack` as the JACK server reports it
# (jack_cpu_load, averaged over SECONDS after a settling pause of 5 s) for two
# matrices at periods of 256 and 1024, each on a dummy-backend server of its
# own at 48 kHz (non-real-time, under a unique name), and prints one line per
# case. FFT size 2048 throughout.
#   M8:  8 x 8 Multi, IRs of 16384 samples
#   D64: 64 x 64 One-to-One, IRs of 48000 samples
# Also printed: the largest load seen and the xruns in the window, the blocks
# the engine cut short over the whole run (a worker late past half a period),
# and the CPU time the program took (all its threads) in percent of one core.
# --realtime runs the server, and so the process callback and the engine's
# workers, with real-time scheduling. Builds the program and the helper
# (tests/jack/JackLoadMain.cpp) in the build folder first; it needs jackd
# (scripts/setup.sh installs it).
#   scripts/jack-load.sh [--realtime] [SECONDS]      VEVIDOVE_BUILD_DIR: default build
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VEVIDOVE_BUILD_DIR:-$root/build}"
scheduling=--no-realtime
if [ "${1:-}" = --realtime ]; then
  scheduling=--realtime
  shift
fi
seconds="${1:-10}"
settle=5

cmake --build "$build" --parallel 2 --target vevidove_cli vevidove_jack_load >/dev/null
cli="$build/cli/vevidove/vevidove"
helper="$build/tests/jack/vevidove_jack_load"

work="$(mktemp -d)"
jackd_pid=""
cli_pid=""
cleanup() {
  [ -n "$cli_pid" ] && kill "$cli_pid" 2>/dev/null && wait "$cli_pid" 2>/dev/null || true
  [ -n "$jackd_pid" ] && kill "$jackd_pid" 2>/dev/null && wait "$jackd_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$helper" matrix "$work/M8.w64" multi 8 8 16384
"$helper" matrix "$work/D64.w64" one-to-one 64 64 48000

echo "# $(uptime), jackd $scheduling"
printf '%-4s %6s %5s %10s %7s %6s %11s %14s\n' case period fft "DSP load %" "max %" xruns "late blocks" "CPU % of core"
for matrix in "M8 multi 8" "D64 one-to-one 64"; do
  read -r name mode channels <<<"$matrix"
  for period in 256 1024; do
    export JACK_DEFAULT_SERVER="vevidove-load-$$-$name-$period"
    jackd "$scheduling" -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p "$period" >"$work/jackd.log" 2>&1 &
    jackd_pid=$!
    for _ in $(seq 100); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done

    "$cli" jack --ir "$work/$name.w64" --mode "$mode" --fft 2048 >"$work/cli.log" 2>&1 &
    cli_pid=$!
    if ! figures=$("$helper" measure vevidove "$channels" "$settle" "$seconds" "$cli_pid"); then
      cat "$work/cli.log" "$work/jackd.log" >&2
      exit 1
    fi
    kill -INT "$cli_pid"; wait "$cli_pid" || true; cli_pid=""
    late=$(sed -n 's/^Stopped after [0-9]* xruns and \([0-9]*\) late blocks$/\1/p' "$work/cli.log")
    read -r mean most xruns cpu <<<"$figures"
    printf '%-4s %6s %5s %10s %7s %6s %11s %14s\n' "$name" "$period" 2048 "$mean" "$most" "$xruns" "${late:-?}" "$cpu"
    kill "$jackd_pid"; wait "$jackd_pid" || true; jackd_pid=""
  done
done
