#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into the given build directory and runs each for about
# 30 s. Fails on any crash, leak, sanitizer report or hang.
#   tests/fuzz/run.sh build/fuzz
set -euo pipefail

build=${1:?usage: tests/fuzz/run.sh <build-dir>}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
seconds=${FUZZ_SECONDS:-30}
targets=(fuzz_front_matter fuzz_settings fuzz_project_yaml fuzz_social_posts)

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DQUILL_FUZZ=ON -DQUILL_APP=OFF \
    -DQUILL_TESTS=OFF -DQUILL_BENCH=OFF
cmake --build "$build" -j2 --target "${targets[@]}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

failed=()
for target in "${targets[@]}"; do
    work="$build/fuzz/corpus/$target"
    artifacts="$build/fuzz/artifacts/$target"
    log="$build/fuzz/$target.log"
    mkdir -p "$work" "$artifacts"
    echo "== $target (${seconds}s)"
    status=0
    # New inputs go to the work corpus (first directory); the committed seeds stay untouched.
    "$build/tests/fuzz/$target" "$work" "$root/tests/fuzz/corpus/$target" \
        -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -detect_leaks=1 \
        -print_final_stats=1 -artifact_prefix="$artifacts/" >"$log" 2>&1 || status=$?
    tail -n 12 "$log"
    if [[ $status -ne 0 ]] ||
        grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|SUMMARY: ' "$log"; then
        echo "!! $target failed (exit $status); log: $log; artifacts: $artifacts"
        failed+=("$target")
    fi
done

if [[ ${#failed[@]} -ne 0 ]]; then
    echo "fuzzing found problems in: ${failed[*]}"
    exit 1
fi
echo "all fuzz targets ran clean"
