#!/usr/bin/env bash
# Cold start under Xvfb: time from process start to the first painted main layout, for the app
# and for a minimal WebKitGTK window showing the same page (the floor); prints the medians and the
# ratio for the small fixture and for the fixture with 1,000 blog posts added (generated).
# Usage: bench/cold_start.sh <build-dir> [runs]   (the build needs QUILL_APP and QUILL_BENCH)
set -euo pipefail
build=$(cd "${1:?usage: bench/cold_start.sh <build-dir> [runs]}" && pwd)
runs=${2:-9}
root=$(cd "$(dirname "$0")/.." && pwd)
for program in "$build/src/main/quilltide" "$build/bench/minimal_webview"; do
  if [ ! -x "$program" ]; then
    echo "no $program: build the app and the benchmarks first" >&2
    exit 1
  fi
done

work=$(mktemp -d)
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

. "$(dirname "$0")/xvfb.sh"
start_xvfb "$work"

QUILL_BENCH_APP="$build/src/main/quilltide" \
QUILL_BENCH_FLOOR="$build/bench/minimal_webview" \
QUILL_BENCH_FIXTURE="$root/tests/fixtures/e2e/tidewater" \
QUILL_BENCH_LAUNCH="$root/tests/e2e/launch.sh" \
QUILL_BENCH_RUNS="$runs" \
  node "$root/bench/cold_start.mjs"
