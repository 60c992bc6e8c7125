#!/usr/bin/env bash
# A large post in the app's source editor, the real app under Xvfb (started through
# WebKitWebDriver as the window tests start it) on a generated project:
#  - open: page time from the click on the post's row to the end of the frame that shows the post
#    in the editor with its whole text (median of the runs, each on a post not opened before;
#    goal: under 300 ms);
#  - key: page time of one real key typed in the middle of it, from its keydown event to the end
#    of the frame that shows the character (median of the keys; goal: under 16 ms), with the time
#    until the preview shows it beside.
# Prints every run, then one summary line:
#   editor-open size=<bytes> compositing=auto|forced runs=<n> open-median=… keys=<n> key-median=…
#   preview-median=… lost=… caret-ok=…
# Usage: bench/editor_open.sh <build-dir> [size-bytes (1048576)] [runs (7)] [keys (15)]
# Without a GPU (as under Xvfb) the app has WebKit paint without compositing; with
# QUILL_BENCH_COMPOSITING=1 WebKit composites with software GL, as it did before.
set -euo pipefail
usage="usage: bench/editor_open.sh <build-dir> [size-bytes] [runs] [keys]"
build=$(cd "${1:?$usage}" && pwd)
size=${2:-1048576}
runs=${3:-7}
keys=${4:-15}
export QUILL_BENCH_SIZE="$size" QUILL_BENCH_RUNS="$runs" QUILL_BENCH_KEYS="$keys"
. "$(dirname "$0")/xvfb.sh"
run_app_bench "$build" editor_open.mjs
