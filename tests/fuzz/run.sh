#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into the given build directory and runs each in turn.
# Fails on any crash, leak, sanitizer report or hang.
#   tests/fuzz/run.sh build/fuzz                          short run: 20 s per target (CI)
#   FUZZ_RUNS=10000000 tests/fuzz/run.sh build/fuzz       full run: 10 million inputs per target
#   FUZZ_TARGETS="fuzz_dotenv fuzz_page_event" ...        only these targets
# FUZZ_SECONDS sets the time per target; with FUZZ_RUNS it is only an upper bound (none by default).
# FUZZ_BUILD=0 runs what is already built.
set -euo pipefail

build=${1:?usage: tests/fuzz/run.sh <build-dir>}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
runs=${FUZZ_RUNS:-}
# A full run usually shares the machine (under nice): a starved process can spend seconds in one
# of the sanitizer's own system calls, which a 5 s limit per input would report as a hang.
if [[ -n $runs ]]; then
    seconds=${FUZZ_SECONDS:-0}
    input_limit=30
else
    seconds=${FUZZ_SECONDS:-20}
    input_limit=5
fi
all_targets=(fuzz_front_matter fuzz_site_front_matter fuzz_settings fuzz_project_yaml fuzz_social_posts fuzz_json_reader
    fuzz_dotenv fuzz_llm_reply fuzz_social_reply fuzz_reply_stream fuzz_markdown_preview
    fuzz_page_event)
read -r -a targets <<<"${FUZZ_TARGETS:-${all_targets[*]}}"

if [[ ${FUZZ_BUILD:-1} != 0 ]]; then
    # Optimised: unoptimised fuzzers run several times slower.
    CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DQUILL_FUZZ=ON -DQUILL_APP=OFF \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILL_TESTS=OFF -DQUILL_BENCH=OFF >/dev/null
    cmake --build "$build" -j2 --target "${targets[@]}"
fi

# The token list each target's mutations draw on.
dictionary() {
    case $1 in
    fuzz_project_yaml) echo yaml ;;
    fuzz_front_matter | fuzz_site_front_matter | fuzz_markdown_preview) echo markdown ;;
    fuzz_dotenv) echo dotenv ;;
    *) echo json ;;
    esac
}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

limits=(-max_total_time="$seconds")
[[ -n $runs ]] && limits+=(-runs="$runs")

failed=()
summary=()
for target in "${targets[@]}"; do
    work="$build/fuzz/corpus/$target"
    artifacts="$build/fuzz/artifacts/$target"
    log="$build/fuzz/$target.log"
    stamp="$build/fuzz/$target.start"
    mkdir -p "$work" "$artifacts"
    touch "$stamp"
    dict="$root/tests/fuzz/dict/$(dictionary "$target").dict"
    echo "== $target (${runs:+$runs runs, }${seconds}s)"
    status=0
    # New inputs go to the work corpus (first directory); the committed seeds stay untouched.
    "$build/tests/fuzz/$target" "$work" "$root/tests/fuzz/corpus/$target" "${limits[@]}" \
        -dict="$dict" -timeout="$input_limit" -rss_limit_mb=2048 -detect_leaks=1 -print_final_stats=1 \
        -artifact_prefix="$artifacts/" >"$log" 2>&1 || status=$?
    tail -n 12 "$log"
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    coverage=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -n 1 || true)
    findings=$(find "$artifacts" -type f -newer "$stamp" | wc -l)
    verdict=clean
    if [[ $status -ne 0 ]] ||
        grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|SUMMARY: ' "$log"; then
        echo "!! $target failed (exit $status); log: $log; artifacts: $artifacts"
        failed+=("$target")
        verdict=FAILED
    fi
    summary+=("$(printf '%-22s %10s execs %7s exec/s  %-20s %s artifact(s)  %s' "$target" \
        "${execs:-?}" "${speed:-?}" "${coverage:-cov: ?}" "$findings" "$verdict")")
done

echo
printf '%s\n' "${summary[@]}"
if [[ ${#failed[@]} -ne 0 ]]; then
    echo "fuzzing found problems in: ${failed[*]}"
    exit 1
fi
echo "all fuzz targets ran clean"
