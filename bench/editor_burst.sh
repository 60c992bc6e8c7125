#!/usr/bin/env bash
# Keystroke burst in the real window under Xvfb: a ~100 KB post in a controlled textarea with its
# Markdown preview re-rendered at every keystroke; 30 real X key events 12 ms apart typed in the
# middle of the text, timed from the last key until the page shows the final text and its
# preview, against one key typed alone into an idle page. Also checks that no key is lost and
# that the caret stays where the user left it, and counts the message bytes per keystroke.
# Usage: bench/editor_burst.sh <build-dir> [runs] [editor|editor-cv|editor-blocks]
# (needs the editor_window target; editor-cv adds `content-visibility: auto` to the preview's
# blocks, editor-blocks renders the preview as one element per top-level block)
set -euo pipefail
build=$(cd "${1:?usage: bench/editor_burst.sh <build-dir> [runs]}" && pwd)
runs=${2:-9}
mode=${3:-editor}
root=$(cd "$(dirname "$0")/.." && pwd)
program="$build/bench/editor_window"
if [ ! -x "$program" ]; then
  echo "no $program: build the editor_window target first" >&2
  exit 1
fi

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
mkdir -p "$work/home"

QUILL_BENCH_PROGRAM="$program" \
QUILL_BENCH_LAUNCH="$root/tests/e2e/launch.sh" \
QUILL_BENCH_HOME="$work/home" \
QUILL_BENCH_RUNS="$runs" \
QUILL_BENCH_MODE="$mode" \
  node "$root/bench/editor_burst.mjs"
