#!/usr/bin/env bash
# The app's post list (blog family) over a blog of 10,000 published posts and 100 queued ones on
# disk, in the real window under Xvfb (bench/editor_window.cpp). Each run measures, the page idle
# before each step:
#   first paint   from the mount to the frame after the first paint of the list (goal: under
#                 1000 ms, moonshot 100 ms), split into the mount call (C++ render, diff, encode)
#                 and the page applying the batch (until its acknowledgement reaches C++);
#   one row       a queued post in view published ("publish": its file moved, then the lists
#                 updated as Publish updates them), and a draft that gives one row its unsaved
#                 marker ("unsaved"), twelve rounds each; the first round timed to the frame after
#                 its paint, and every round as a render: the C++ side (from the change to its
#                 batch handed to the page) plus the page's work on that batch (applying it, then
#                 the style and layout it causes), the mean of the rounds, against the first
#                 render measured the same way (the mount call plus the page's work on the first
#                 batch) (goal: at most 2% of the first render);
#   filter        from one character typed into the search field to the frame after the filtered
#                 list's paint (goal: under 50 ms).
# "The frame after the paint" is two animation frames after the batch was handed to the page, as
# the host's first-paint mark waits: a floor of about two frame intervals whatever the change, so
# the share of one row is taken from the renders, not the paints. Prints every run, the medians
# and the size of the first batch.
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

# µs of a mark's value, in ms with two decimals.
value() { # mark
  local v
  v=$(stamp_of "$1" "$work/run.log")
  if [ -z "$v" ]; then
    echo "missing mark $1:" >&2
    tail -n 20 "$work/run.log" >&2
    return 1
  fi
  awk -v v="$v" 'BEGIN { printf "%.2f\n", v / 1000 }'
}

# One run: prints "<first paint> <mount call> <mount to applied> <page on the first batch>", then
# for the steps publish and unsaved "<to paint> <to applied> <C++ to sent> <page on its batch>" (the
# last two the means of the rounds), then for filter "<to paint> <to applied> <to received> <to sent>",
# in ms; the log stays in $work/run.log.
run_once() { # [NAME=VALUE...]
  local log="$work/run.log" done=""
  : >"$log"
  env "$@" "$program" list 2>"$log" &
  app_pid=$!
  # Polled slowly, with bash alone: the machine has two cores, and the app is being timed.
  for _ in $(seq 240); do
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
    "$(span quill-bench-mount quill-bench-applied)" "$(value quill-bench-page-mount)" \
    "$(span quill-bench-publish quill-bench-publish-paint)" \
    "$(span quill-bench-publish quill-bench-publish-applied)" \
    "$(value quill-bench-cpp-publish)" "$(value quill-bench-page-publish)" \
    "$(span quill-bench-unsaved quill-bench-unsaved-paint)" \
    "$(span quill-bench-unsaved quill-bench-unsaved-applied)" \
    "$(value quill-bench-cpp-unsaved)" "$(value quill-bench-page-unsaved)" \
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
names=(first_paint mount_call mount_applied mount_page publish publish_applied publish_sent
  publish_page unsaved unsaved_applied unsaved_sent unsaved_page filter filter_applied
  filter_received filter_sent)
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
say mount_page "first batch, the page's work"
say publish "one post published to paint"
say publish_applied "one post published to batch applied"
say publish_sent "one post published to batch handed to the page (C++), mean of the rounds"
say publish_page "one post published, the page's work on its batch, mean of the rounds"
say unsaved "one row marked unsaved (draft) to paint"
say unsaved_applied "one row marked unsaved to batch applied"
say unsaved_sent "one row marked unsaved to batch handed to the page (C++), mean of the rounds"
say unsaved_page "one row marked unsaved, the page's work on its batch, mean of the rounds"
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
# A render: C++ up to the batch handed to the page, plus the page's work on it.
render() { # C++ series, page series
  local -a cpp page
  read -r -a cpp <<<"${series[$1]}"
  read -r -a page <<<"${series[$2]}"
  for i in "${!cpp[@]}"; do
    awk -v a="${cpp[$i]}" -v b="${page[$i]}" 'BEGIN { printf "%.2f\n", a + b }'
  done | median
}
first_render=$(render mount_call mount_page)
echo "  first render $first_render ms (mount call + the page's work on the first batch)"
for step in publish unsaved; do
  v=$(render ${step}_sent ${step}_page)
  echo "  $step render $v ms = $(awk -v v="$v" -v f="$first_render" 'BEGIN { printf "%.1f", 100 * v / f }')%" \
    "of the first render, at most 2%: $(verdict "$(awk -v v="$v" -v f="$first_render" 'BEGIN { print (v <= 0.02 * f) }')");" \
    "to paint $(med $step) ms"
done
v=$(med filter)
echo "  filter $v ms, under 50 ms: $(verdict "$(awk -v v="$v" 'BEGIN { print (v < 50) }')")"

# The first batch's size, from a run that counts bytes (counting costs time, so it is not timed).
run_once QUILL_BENCH_METER=1 >/dev/null
read -r _ _ _ down batches < <(grep '^quill-bench-bytes ' "$work/run.log" | head -n1)
echo "first render: $batches batch of $down bytes"
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
