#!/usr/bin/env bash
# Starting the app as a desktop does, under Xvfb: --version and --help; a start without a session
# bus (it runs alone, and a folder it cannot open is reported); then two launches on one private
# bus, where the second hands its folder to the first, brings its window back and ends.
# Usage: tests/launch/run.sh <quilltide binary>   (a build's, or the installed /usr/bin/quilltide)
set -euo pipefail
binary=$(realpath "$(command -v "${1:?usage: tests/launch/run.sh <quilltide binary>}")")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

desktop=$(echo "$root"/data/*.desktop)
app_id=$(basename "$desktop" .desktop)
version=$(sed -n 's/^project(quilltide VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")

work=$(mktemp -d)
xvfb_pid=""
bus_pid=""
app_pids=()
cleanup() {
  for pid in "${app_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  if [ -n "$bus_pid" ]; then kill "$bus_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() {
  echo "FAIL: $*" >&2
  for log in "$work"/*.err; do
    [ -s "$log" ] && { echo "--- $log" >&2; tail -n 20 "$log" >&2; }
  done
  exit 1
}
pass() { echo "ok - $*"; }
wait_for() { # description, seconds, command...
  local what=$1 limit=$2
  shift 2
  for _ in $(seq $((limit * 10))); do
    "$@" && return 0
    sleep 0.1
  done
  fail "timed out waiting for $what"
}

# shellcheck source=../../bench/xvfb.sh
source "$root/bench/xvfb.sh"
start_xvfb "$work"

# The app's shown windows by their WM_CLASS, both parts of which must be the launcher's name.
# (GTK's hidden client-leader window carries the class as well, so only shown ones count.)
windows() {
  local pattern="^${app_id//./\\.}\$"
  xdotool search --onlyvisible --classname "$pattern" 2>/dev/null |
    while read -r id; do
      xdotool search --onlyvisible --class "$pattern" 2>/dev/null | grep -qx "$id" && echo "$id"
    done
  return 0
}
window_count() { windows | grep -c . || true; }
shown_windows_are() { [ "$(window_count)" = "$1" ]; } # for wait_for, which runs it again and again
shown_window_is() { [ "$(windows)" = "$1" ]; }
stored_folder_is() { # config home, folder
  grep -qF "\"project_path\": \"$2\"" "$1/quilltide/config.json" 2>/dev/null
}
# A user of their own: settings, home and runtime directories.
new_user() {
  local dir="$work/$1"
  mkdir -p "$dir/config" "$dir/home" "$dir/runtime"
  chmod 700 "$dir/runtime"
  echo "$dir"
}
user_env() { # user dir: env's arguments for that user
  echo "HOME=$1/home XDG_CONFIG_HOME=$1/config XDG_RUNTIME_DIR=$1/runtime"
}
start_app() { # user dir, log name, arguments...: in the background, its pid in app_pids
  local dir=$1 log=$2
  shift 2
  # shellcheck disable=SC2046 # the variables hold no spaces
  env -C "$work" $(user_env "$dir") "$binary" "$@" >"$work/$log.out" 2>"$work/$log.err" &
  app_pids+=($!)
}
launch() { # user dir, log name, arguments...: in the foreground, at most 20 s
  local dir=$1 log=$2
  shift 2
  # shellcheck disable=SC2046
  env -C "$work" $(user_env "$dir") timeout 20 "$binary" "$@" >"$work/$log.out" 2>"$work/$log.err"
}
project() { # name: a copy of the window tests' fixture project, without its project file
  cp -r "$root/tests/fixtures/e2e/tidewater" "$work/$1"
  rm "$work/$1/quilltide.yaml"
  echo "$work/$1"
}

[ "$("$binary" --version)" = "Inkharbor $version" ] || fail "--version says '$("$binary" --version)'"
"$binary" --help | grep -q '^Usage: quilltide \[FOLDER\]' || fail "--help shows no usage"
[ "$(grep -c '^StartupWMClass='"$app_id"'$' "$desktop")" = 1 ] ||
  fail "the launcher entry does not name the window class $app_id"
pass "--version, --help"

# No session bus: GLib would autolaunch one through X11; the app must run alone instead, quietly.
alone=$(new_user alone)
unset DBUS_SESSION_BUS_ADDRESS
start_app "$alone" alone "$work/missing"
wait_for "the window of a start without a bus" 30 shown_windows_are 1
grep -qx "quilltide: cannot open $work/missing: no such folder" "$work/alone.err" ||
  fail "a missing folder is not reported"
if grep -iE 'dbus|d-bus|register|CRITICAL' "$work/alone.err"; then
  fail "a start without a bus complains"
fi
[ ! -e "$alone/config/quilltide/config.json" ] || fail "a folder that cannot be opened was stored"
kill "${app_pids[0]}"
wait "${app_pids[0]}" 2>/dev/null || true
app_pids=()
wait_for "the window to close" 10 shown_windows_are 0
pass "no session bus: the app starts alone and reports the folder it cannot open"

# One private session bus for the two launches that follow.
dbus-daemon --session --nofork --address="unix:path=$work/bus" >/dev/null 2>&1 &
bus_pid=$!
wait_for "the bus" 10 test -S "$work/bus"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus"

user=$(new_user user)
first=$(project first)
second=$(project second)
start_app "$user" first first
wait_for "the first window" 30 shown_windows_are 1
# A relative folder counts from the working directory, and is stored as a pick stores it.
wait_for "the first folder to be opened" 20 stored_folder_is "$user/config" "$first"
# Loading its posts detects the layout and writes the project file.
wait_for "the project file" 10 test -f "$first/quilltide.yaml"
pass "a folder on the command line is opened and stored"

window=$(windows)
xdotool windowunmap --sync "$window"
[ "$(window_count)" = 0 ] || fail "the window could not be hidden"
start=$(date +%s%N)
status=0
launch "$user" second "$second" || status=$?
took=$((($(date +%s%N) - start) / 1000000))
[ "$status" = 0 ] || fail "the second launch exited with $status"
wait_for "the first window to come back" 10 shown_window_is "$window"
[ "$(window_count)" = 1 ] || fail "$(window_count) windows after the second launch"
wait_for "the second folder to be opened by the first app" 20 \
  stored_folder_is "$user/config" "$second"
kill -0 "${app_pids[0]}" || fail "the first app is gone"
pass "a second launch hands its folder over, brings the window back and ends (${took} ms)"

status=0
launch "$user" third "$work/missing" || status=$?
[ "$status" = 0 ] || fail "a launch with a missing folder exited with $status"
grep -qx "quilltide: cannot open $work/missing: no such folder" "$work/third.err" ||
  fail "the third launch did not report its missing folder"
[ "$(window_count)" = 1 ] || fail "$(window_count) windows after the third launch"
stored_folder_is "$user/config" "$second" || fail "a missing folder replaced the open one"
pass "a launch with a folder that cannot be opened only brings the window forward"
