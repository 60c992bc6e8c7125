#!/usr/bin/env bash
# A post holding one 200 KB Markdown table row (a header, a delimiter and a body row of 50,000
# one-letter cells), the real app under Xvfb (started through WebKitWebDriver as the window tests
# start it): real keys typed one at a time at the end of the body row, each timed in the page
# from its keydown to the end of the frame that shows it in the editor (goal: every key under
# 50 ms). The keys come at intervals from 50 to 400 ms, so that some land while the preview of
# the key before is being parsed and laid out. The peak resident memory of the app and its web
# process comes beside (goal: under 500 MiB together).
# Prints every key, then one summary line:
#   table-row cells=<n> keys=<n> key-median=… key-max=… (goal …) memory-peak=… (goal …) lost=…
# Usage: bench/table_row.sh <build-dir> [keys (20)] [cells (50000)]
set -euo pipefail
usage="usage: bench/table_row.sh <build-dir> [keys] [cells]"
build=$(cd "${1:?$usage}" && pwd)
keys=${2:-20}
cells=${3:-50000}
export QUILL_BENCH_KEYS="$keys" QUILL_BENCH_CELLS="$cells"
. "$(dirname "$0")/xvfb.sh"
run_app_bench "$build" table_row.mjs
