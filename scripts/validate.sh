#!/usr/bin/env bash
# Runs the third-party validators on a built bundle: Steinberg's validator once,
# then pluginval (strictness 10, its editor tests included) RUNS times in a row,
# stopping at the first failure. Not part of the test run; it builds nothing.
# Without DISPLAY each pluginval run gets a fresh Xvfb of its own (xvfb-run, no
# window manager); only when there is no Xvfb either are the editor tests skipped.
#
#   scripts/validate.sh [BUNDLE] [RUNS]
#
# BUNDLE defaults to the one scripts/run.sh builds, RUNS to 10. Logs go to
# build/validate-logs/<time>-<pid>/ (VEVIDOVE_VALIDATE_LOGS to change the parent).
# The validators come from ../shared/tools (VEVIDOVE_TOOLS_DIR to change it).
# Exit status: 0 all passed, 1 a validator failed, 2 nothing could be run.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VEVIDOVE_BUILD_DIR:-$root/build}"
bundle="${1:-$build/vevidove_artefacts/Release/VST3/vevidove.vst3}"
runs="${2:-10}"
tools="${VEVIDOVE_TOOLS_DIR:-$root/../shared/tools}"
logs="${VEVIDOVE_VALIDATE_LOGS:-$build/validate-logs}/$(date +%Y%m%d-%H%M%S)-$$"

if ! [[ "$runs" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [BUNDLE] [RUNS]   (RUNS: a positive number, not '$runs')" >&2
  exit 2
fi
# An interrupted or running build leaves the bundle's folders without the library.
if ! compgen -G "$bundle/Contents/*-linux/*.so" >/dev/null; then
  echo "no built bundle at $bundle (build the target vevidove_VST3 first)" >&2
  exit 2
fi
bundle="$(cd "$bundle" && pwd)"
for tool in vst3-validator pluginval; do
  if [ ! -x "$tools/$tool" ]; then
    echo "missing $tools/$tool" >&2
    exit 2
  fi
done
if ldd "$tools/pluginval" 2>/dev/null | grep -q "not found"; then
  echo "pluginval lacks runtime libraries (run scripts/setup.sh):" >&2
  ldd "$tools/pluginval" | grep "not found" >&2
  exit 2
fi
mkdir -p "$logs"

# A build running beside us may relink the library mid-run; say so with a failure.
bundle_stamp() { stat -c '%n %Y %s' "$bundle"/Contents/*-linux/*.so 2>/dev/null; }
stamp_at_start="$(bundle_stamp)"

# The shell reports a process ended by signal n as status 128 + n.
by_signal() { [ "$1" -gt 128 ] && [ "$1" -le 192 ]; }
describe_status() {
  if by_signal "$1" && signal="$(kill -l "$(( $1 - 128 ))" 2>/dev/null)"; then
    echo "exit status $1 (killed by signal SIG$signal)"
  else
    echo "exit status $1"
  fi
}

# --- Steinberg's validator ---------------------------------------------------
# Each test prints its messages and ends with "[Succeeded]" or "[... Failed]";
# the last line is "Result: P tests passed, F tests failed". The single program
# has an empty name by design, so a failed test whose only errors are
# "Program 000: has no name" is expected; any other failed test is not.
validator_log="$logs/validator.log"
"$tools/vst3-validator" "$bundle" >"$validator_log" 2>&1
validator_status=$?
validator_report="$(awk '
  function finish_failed(    i, ok) {
    ok = errors > 0
    for (i = 0; i < errors; ++i)
      if (error[i] !~ /Program 000: has no name/) ok = 0
    if (ok) { ++expected; return }
    ++unexpected
    print "  failed: " (test != "" ? test : "(unnamed test)")
    for (i = 0; i < errors; ++i) print "    " error[i]
  }
  /===/ { test = $0; sub(/^[^=]*=+ */, "", test); sub(/ *=+ *$/, "", test) }
  /[Ee][Rr][Rr][Oo][Rr] *: / { error[errors++] = $0 }
  /^\[Succeeded\]/ { errors = 0 }
  /^\[.*Failed\]/ { finish_failed(); errors = 0 }
  /^Result: [0-9]+ tests passed, [0-9]+ tests failed/ { result = 1; failed = $5 + 0 }
  END {
    if (! result) print "  no Result line: the validator did not finish"
    else if (failed != expected + unexpected)
      print "  the Result line counts " failed " failed tests, the log shows " expected + unexpected
    printf "SUMMARY %d %d %d %d\n", result, failed, expected, unexpected
  }' "$validator_log")"
read -r _ result_seen failed_count expected_count unexpected_count <<<"$(grep '^SUMMARY' <<<"$validator_report")"
validator_details="$(grep -v '^SUMMARY' <<<"$validator_report")"
validator_ok=1
if [ "$result_seen" != 1 ] || [ "$unexpected_count" != 0 ] || [ "$failed_count" != "$expected_count" ] \
   || by_signal "$validator_status" || { [ "$validator_status" -ne 0 ] && [ "$expected_count" = 0 ]; }; then
  validator_ok=0
fi
if [ "$validator_ok" = 1 ]; then
  validator_line="validator: ok ($expected_count expected finding(s): Program 000 has no name)"
  [ "$expected_count" = 0 ] && validator_line="validator: ok (the expected 'has no name' finding is gone)"
else
  validator_line="validator: FAILED ($(describe_status "$validator_status"); log: $validator_log)"
fi
echo "$validator_line"
[ -n "$validator_details" ] && echo "$validator_details"

# --- pluginval ----------------------------------------------------------------
# It hosts the plug-in in its own process: a crash there ends pluginval with a
# signal (after "*** FAILED: VALIDATION CRASHED" when its handler got to run).
runner=()
gui_options=()
if [ -z "${DISPLAY:-}" ]; then
  if command -v xvfb-run >/dev/null 2>&1; then
    runner=(xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp")
  else
    gui_options=(--skip-gui-tests)
    echo "pluginval: no DISPLAY and no xvfb-run: its editor tests are skipped"
  fi
fi
passed=0
pluginval_problem=""
for (( run = 1; run <= runs; ++run )); do
  log="$logs/pluginval-$(printf '%02d' "$run").log"
  # Its own folder as working directory, so a crash file lands beside the log.
  ( cd "$logs" && "${runner[@]}" "$tools/pluginval" --strictness-level 10 "${gui_options[@]}" --validate "$bundle" ) \
    >"$log" 2>&1
  status=$?
  if [ "$status" -eq 0 ]; then
    passed=$(( passed + 1 ))
    echo "pluginval run $run/$runs: passed"
    continue
  fi
  if grep -q "VALIDATION CRASHED" "$log" || by_signal "$status"; then
    what="the plug-in crashed, $(describe_status "$status")"
  elif grep -q "FAILED: Timeout" "$log"; then
    what="timed out (no output for 30 s), $(describe_status "$status")"
  else
    what="tests failed, $(describe_status "$status")"
  fi
  [ "$(bundle_stamp)" != "$stamp_at_start" ] && what="$what; the bundle was rebuilt meanwhile"
  pluginval_problem="run $run: $what; log: $log"
  echo "pluginval run $run/$runs: FAILED: $what"
  grep "Starting tests in:" "$log" | tail -n 1 | sed 's/^Starting tests in: */    during: /'
  grep -E "FAILED|!!! Test|Segmentation fault|Aborted" "$log" | head -n 10 | sed 's/^/    /'
  break
done

echo
echo "$validator_line"
if [ -z "$pluginval_problem" ]; then
  echo "pluginval: $passed/$runs passed"
else
  echo "pluginval: $passed/$runs passed (stopped at $pluginval_problem)"
fi
echo "logs: $logs"
[ "$validator_ok" = 1 ] && [ -z "$pluginval_problem" ]
