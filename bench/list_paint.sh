#!/usr/bin/env bash
# First render of a 10,000-row post list in the real window under Xvfb: time from the mount (the
# page already loaded and idle) to the first paint of the rows, with and without
# `content-visibility: auto` on the rows, split into the mount call (C++ render, diff, encode),
# the page applying the batch (until its acknowledgement reaches C++) and the rest (style,
# layout, paint). Prints every run, the medians and the size of the batch. Usage: bench/list_paint.sh <build-dir> [runs]
set -euo pipefail
build=$(cd "${1:?usage: bench/list_paint.sh <build-dir> [runs]}" && pwd)
runs=${2:-9}
program="$build/bench/editor_window"
if [ ! -x "$program" ]; then
  echo "no $program: build the editor_window target first" >&2
  exit 1
fi

work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
  if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

. "$(dirname "$0")/xvfb.sh"
start_xvfb "$work"
export QUILL_REPORT_FIRST_PAINT=1
mkdir -p "$work/home"
export HOME="$work/home"

stamp_of() { # mark, file
  sed -n "s/^$1 \([0-9]*\)$/\1/p" "$2" | head -n1
}

# One run: prints "<mount to paint> <mount call> <mount to applied>" in ms; the log stays in
# $work/run.log.
run_once() { # mode [NAME=VALUE...]
  local log="$work/run.log" paint="" mount="" mounted="" applied=""
  local mode=$1
  shift
  : >"$log"
  env "$@" "$program" "$mode" 2>"$log" &
  app_pid=$!
  for _ in $(seq 600); do
    paint=$(stamp_of quill-first-paint "$log")
    [ -n "$paint" ] && break
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.05
  done
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  app_pid=""
  mount=$(stamp_of quill-bench-mount "$log")
  mounted=$(stamp_of quill-bench-mounted "$log")
  applied=$(stamp_of quill-bench-applied "$log")
  if [ -z "$paint" ] || [ -z "$mount" ] || [ -z "$mounted" ] || [ -z "$applied" ]; then
    echo "missing marks in the run of $mode:" >&2
    tail -n 20 "$log" >&2
    return 1
  fi
  if grep -q -i "warning\|critical" "$log"; then
    echo "warnings in the run of $mode:" >&2
    grep -i "warning\|critical" "$log" | head -n 5 >&2
  fi
  echo "$(((paint - mount) / 1000)) $(((mounted - mount) / 1000)) $(((applied - mount) / 1000))"
}

median() {
  sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# The machine may be shared: the load says how far the figures are from an idle one.
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
for mode in list list-cv; do
  run_once "$mode" >/dev/null # warms the file cache
  paints=()
  mounts=()
  applies=()
  for _ in $(seq "$runs"); do
    read -r paint mount applied < <(run_once "$mode")
    paints+=("$paint")
    mounts+=("$mount")
    applies+=("$applied")
  done
  echo "$mode: mount to first paint (ms): ${paints[*]}"
  echo "$mode: mount to batch applied (ms): ${applies[*]}"
  echo "$mode: mount call, C++ render+diff+encode (ms): ${mounts[*]}"
  echo "$mode: medians: $(printf '%s\n' "${paints[@]}" | median) ms to paint" \
    "(goal: under 1000 ms), $(printf '%s\n' "${applies[@]}" | median) ms to applied," \
    "$(printf '%s\n' "${mounts[@]}" | median) ms in the mount call"
done

# The batch's size, from a run that counts bytes (counting costs time, so it is not timed).
run_once list QUILL_BENCH_METER=1 >/dev/null
read -r _ _ _ down batches < <(grep '^quill-bench-bytes ' "$work/run.log" | tail -n1)
echo "first render: $batches batch of $down bytes"
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
