# Sourced by the window benchmarks: starts Xvfb on a free display with its display file in the
# folder given, sets xvfb_pid (the caller's cleanup kills it) and exports DISPLAY and the
# environment the app gets in the window tests.
start_xvfb() {
  local dir=$1
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$dir/display" ] && break
    sleep 0.1
  done
  [ -s "$dir/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$(head -n1 "$dir/display")"
  export GTK_USE_PORTAL=0 NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory
}

# The app's window benchmarks: runs `node <script>` on a fresh Xvfb with the app of the build
# folder given (QUILL_BENCH_APP) and the window tests' launcher (QUILL_BENCH_LAUNCH); the caller
# exports the script's own QUILL_BENCH_* settings first.
run_app_bench() {
  local build=$1 script=$2
  local root
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  QUILL_BENCH_APP="$build/src/main/quilltide"
  if [ ! -x "$QUILL_BENCH_APP" ]; then
    echo "no $QUILL_BENCH_APP: build the app first" >&2
    exit 1
  fi
  bench_work=$(mktemp -d)
  xvfb_pid=""
  trap 'if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
        wait 2>/dev/null || true; rm -rf "$bench_work"' EXIT
  trap 'exit 130' INT TERM
  start_xvfb "$bench_work"
  export QUILL_BENCH_APP QUILL_BENCH_LAUNCH="$root/tests/e2e/launch.sh"
  node "$root/bench/$script"
}
