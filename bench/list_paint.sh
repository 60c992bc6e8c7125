#!/usr/bin/env bash
# The app's post list (blog family) over 10,000 published posts and 100 queued ones, in the real
# window under Xvfb (bench/editor_window.cpp). Each run measures, the page idle before each step:
#   first paint   from the mount to the frame after the first paint of the list (goal: under
#                 1000 ms, moonshot 100 ms), split into the mount call (C++ render, diff, encode)
#                 and the page applying the batch (until its acknowledgement reaches C++);
#   one row       from a change of one row in view to the frame after its paint: the posts set
#                 again with one title changed ("change"), and a draft that gives one row its
#                 unsaved marker ("unsaved") (goal: at most 2% of the first paint);
#   filter        from one character typed into the search field to the frame after the filtered
#                 list's paint (goal: under 50 ms).
# "The frame after the paint" is two animation frames after the batch was handed to the page, as
# the host's first-paint mark waits. Prints every run, the medians and the size of the first batch.
# Without a GPU (as under Xvfb) the app has WebKit paint without compositing;
# WEBKIT_FORCE_COMPOSITING_MODE=1 in the environment makes it composite with software GL.
# Usage: bench/list_paint.sh <build-dir> [runs]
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

# µs between two marks of the log, in ms with one decimal.
span() { # from, to
  local a b
  a=$(stamp_of "$1" "$work/run.log")
  b=$(stamp_of "$2" "$work/run.log")
  if [ -z "$a" ] || [ -z "$b" ]; then
    echo "missing mark $1 or $2:" >&2
    tail -n 20 "$work/run.log" >&2
    return 1
  fi
  awk -v a="$a" -v b="$b" 'BEGIN { printf "%.1f\n", (b - a) / 1000 }'
}

# One run: prints "<first paint> <mount call> <mount to applied>", then for the steps change and
# unsaved "<to paint> <to applied> <to sent>", then for filter "<to paint> <to applied>
# <to received> <to sent>", in ms; the log stays in $work/run.log.
run_once() { # [NAME=VALUE...]
  local log="$work/run.log" done=""
  : >"$log"
  env "$@" "$program" list 2>"$log" &
  app_pid=$!
  # Polled slowly, with bash alone: the machine has two cores, and the app is being timed.
  for _ in $(seq 120); do
    if grep -q '^quill-bench-done ' "$log"; then
      done=yes
      break
    fi
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.25
  done
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  app_pid=""
  if [ -z "$done" ]; then
    echo "the run did not finish:" >&2
    tail -n 20 "$log" >&2
    return 1
  fi
  if grep -q -i "warning\|critical\|quill-bench-error" "$log"; then
    echo "warnings in the run:" >&2
    grep -i "warning\|critical\|quill-bench-error" "$log" | head -n 5 >&2
  fi
  echo "$(span quill-bench-mount quill-first-paint) $(span quill-bench-mount quill-bench-mounted)" \
    "$(span quill-bench-mount quill-bench-applied)" \
    "$(span quill-bench-change quill-bench-change-paint)" \
    "$(span quill-bench-change quill-bench-change-applied)" \
    "$(span quill-bench-change quill-bench-change-sent)" \
    "$(span quill-bench-unsaved quill-bench-unsaved-paint)" \
    "$(span quill-bench-unsaved quill-bench-unsaved-applied)" \
    "$(span quill-bench-unsaved quill-bench-unsaved-sent)" \
    "$(span quill-bench-filter quill-bench-filter-paint)" \
    "$(span quill-bench-filter quill-bench-filter-applied)" \
    "$(span quill-bench-filter quill-bench-filter-received)" \
    "$(span quill-bench-filter quill-bench-filter-sent)"
}

median() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# The machine may be shared: the load says how far the figures are from an idle one.
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
names=(first_paint mount_call mount_applied change change_applied change_sent unsaved
  unsaved_applied unsaved_sent filter filter_applied filter_received filter_sent)
declare -A series
run_once >/dev/null # warms the file cache
for _ in $(seq "$runs"); do
  read -r -a figures < <(run_once)
  for i in "${!names[@]}"; do
    series[${names[$i]}]+="${figures[$i]} "
  done
done
med() { # name
  tr ' ' '\n' <<<"${series[$1]}" | grep . | median
}
say() { # name, label
  echo "$2 (ms): ${series[$1]}(median $(med "$1"))"
}
say first_paint "mount to first paint"
say mount_applied "mount to batch applied"
say mount_call "mount call, C++ render+diff+encode"
say change "one title changed (posts set) to paint"
say change_applied "one title changed to batch applied"
say change_sent "one title changed to batch handed to the page (C++)"
say unsaved "one row marked unsaved (draft) to paint"
say unsaved_applied "one row marked unsaved to batch applied"
say unsaved_sent "one row marked unsaved to batch handed to the page (C++)"
say filter "one character typed to paint"
say filter_applied "one character typed to batch applied"
say filter_received "one character typed to its input event in C++"
say filter_sent "one character typed to batch handed to the page"

first=$(med first_paint)
verdict() { # met?
  if [ "$1" = 1 ]; then echo "met"; else echo "not met"; fi
}
echo "goals (medians):"
echo "  first paint $first ms, under 1000 ms: $(verdict "$(awk -v v="$first" 'BEGIN { print (v < 1000) }')")," \
  "moonshot under 100 ms: $(verdict "$(awk -v v="$first" 'BEGIN { print (v < 100) }')")"
for step in change unsaved; do
  v=$(med $step)
  echo "  $step $v ms = $(awk -v v="$v" -v f="$first" 'BEGIN { printf "%.1f", 100 * v / f }')% of" \
    "the first paint, at most 2%: $(verdict "$(awk -v v="$v" -v f="$first" 'BEGIN { print (v <= 0.02 * f) }')")"
done
v=$(med filter)
echo "  filter $v ms, under 50 ms: $(verdict "$(awk -v v="$v" 'BEGIN { print (v < 50) }')")"

# The first batch's size, from a run that counts bytes (counting costs time, so it is not timed).
run_once QUILL_BENCH_METER=1 >/dev/null
read -r _ _ _ down batches < <(grep '^quill-bench-bytes ' "$work/run.log" | head -n1)
echo "first render: $batches batch of $down bytes"
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
