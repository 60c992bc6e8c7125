#!/usr/bin/env bash
# Keystroke burst in the app's source editor, the real app under Xvfb (started through
# WebKitWebDriver as the window tests start it) on a generated project whose queue holds one post
# of the size given: 30 real X key events 12 ms apart typed in the middle of the post, timed from
# the last key until the page shows the final text in the editor and the typed words in the
# preview, against one key typed alone into an idle page (goal: the burst at most 1.5x the one
# key). Also checks that no key is lost and that the caret ends right after the typed text.
# Prints every run, then one summary line:
#   editor-burst size=<bytes> compositing=auto|forced runs=<n> single-median=… burst-median=… ratio=…
#   lost=<runs that lost a key> caret-ok=<runs with the caret right>/<n>
# Usage: bench/editor_burst.sh <build-dir> [runs (9)] [size-bytes (102400)]
# Without a GPU (as under Xvfb) the app has WebKit paint without compositing; with
# QUILL_BENCH_COMPOSITING=1 WebKit composites with software GL, as it did before.
set -euo pipefail
usage="usage: bench/editor_burst.sh <build-dir> [runs] [size-bytes]"
build=$(cd "${1:?$usage}" && pwd)
runs=${2:-9}
size=${3:-102400}
export QUILL_BENCH_RUNS="$runs" QUILL_BENCH_SIZE="$size"
. "$(dirname "$0")/xvfb.sh"
run_app_bench "$build" editor_burst.mjs
