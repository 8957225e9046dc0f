#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz and runs each for
# SECONDS (default 30) on a copy of its seed corpus, so the committed corpus
# stays as it is. Exits non-zero on a crash and prints where the input is.
#   scripts/fuzz.sh [SECONDS] [TARGET...]   targets: state_chunk ir_loader cli_arguments
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VEVIDOVE_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${1:-30}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(state_chunk ir_loader cli_arguments)

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVEVIDOVE_FUZZ=ON -DVEVIDOVE_TESTS=OFF
cmake --build "$build" --parallel 2 --target "${targets[@]/#/fuzz_}"

symbolizer="$(command -v llvm-symbolizer || command -v llvm-symbolizer-14 || true)"
[ -z "$symbolizer" ] || export ASAN_SYMBOLIZER_PATH="$symbolizer"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"

work="$build/fuzz-runs/$(date +%Y%m%d-%H%M%S)-$$"
failed=0
for target in "${targets[@]}"; do
    dir="$work/$target"
    mkdir -p "$dir/corpus" "$dir/crashes"
    cp "$root/tests/fuzz/corpus/$target"/* "$dir/corpus/"
    echo "== fuzz_$target for ${seconds} s (log: $dir/log)"
    # libsndfile's MPEG decoder reports every broken frame on stderr; sanitizer
    # reports still reach the log.
    quiet=()
    [ "$target" != ir_loader ] || quiet=(-close_fd_mask=2)
    status=0
    "$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 "${quiet[@]}" \
        -artifact_prefix="$dir/crashes/" "$dir/corpus" >"$dir/log" 2>&1 || status=$?
    grep -aE "^#[0-9]+[[:space:]]+DONE" "$dir/log" | tail -1 || true
    grep -aE "^stat::(number_of_executed_units|average_exec_per_sec)" "$dir/log" || true
    echo "corpus: $(find "$dir/corpus" -type f | wc -l) files"
    # libFuzzer also keeps slow-unit-* files there; they are no failure (a busy
    # machine makes them), replay them to see whether they are slow alone.
    crashes=$(find "$dir/crashes" -type f ! -name 'slow-unit-*')
    for slow in $(find "$dir/crashes" -type f -name 'slow-unit-*'); do echo "slow input: $slow"; done
    if [ "$status" -ne 0 ] || [ -n "$crashes" ]; then
        failed=1
        echo "fuzz_$target FAILED (exit $status); last lines of the log:"
        tail -40 "$dir/log"
        for crash in $crashes; do
            echo "crash input: $crash"
            echo "  replay: $build/tests/fuzz/fuzz_$target $crash"
        done
    fi
done
exit $failed
