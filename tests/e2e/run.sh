#!/usr/bin/env bash
# End-to-end tests of the real window: Xvfb, WebKitWebDriver starting the app, node's test runner
# driving it. Usage: tests/e2e/run.sh <build-dir> [test files...]; with files, only those run (and
# not the host's own tests). Screenshots go to artifacts/e2e/; with QUILL_SCREENSHOTS=<folder>,
# a11y.test.mjs also writes the README's screenshots there.
set -euo pipefail
build=$(cd "${1:?usage: tests/e2e/run.sh <build-dir> [test files...]}" && pwd)
shift
files=()
for file in "$@"; do files+=("$(cd "$(dirname "$file")" && pwd)/$(basename "$file")"); done
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
binary="$build/src/main/quilltide"
if [ ! -x "$binary" ]; then
  echo "no $binary: build the app first" >&2
  exit 1
fi

# axe-core for the accessibility checks, at the version the lockfile pins.
(cd "$here" && npm ci --no-audit --no-fund --loglevel=error)

work=$(mktemp -d)
mkdir -p "$root/artifacts/e2e"
# The window manager's close button, which Xvfb has none of.
cc -O2 -o "$work/wm_close" "$here/wm_close.c" -lX11
export QUILL_E2E_WM_CLOSE="$work/wm_close"
xvfb_pid=""
driver_pid=""
cleanup() {
  # The driver leads its own process group, which holds any app it started.
  if [ -n "$driver_pid" ]; then kill -- "-$driver_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  if [ -f "$work/driver.log" ]; then cp "$work/driver.log" "$root/artifacts/e2e/driver.log"; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

wait_for() { # description, seconds, command...
  local what=$1 limit=$2
  shift 2
  for _ in $(seq $((limit * 10))); do
    "$@" && return 0
    sleep 0.1
  done
  echo "timed out waiting for $what" >&2
  return 1
}

# Xvfb picks a free display and writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
wait_for "Xvfb" 10 test -s "$work/display"
export DISPLAY=":$(head -n1 "$work/display")"

port=$(node -e 'const s = require("net").createServer().listen(0, "127.0.0.1", () => {
  console.log(s.address().port); s.close(); });')

# The driver's environment is the app's: no portal under Xvfb (GTK's own folder dialog), no
# accessibility bus, settings from memory so the desktop's dconf plays no part.
export GTK_USE_PORTAL=0 NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory
# Nor the desktop's session bus, whose keyring would take the tests' keys: an app finds a bus of
# the display's, or the one its test starts.
unset DBUS_SESSION_BUS_ADDRESS
export QUILL_E2E_BINARY="$binary"
setsid WebKitWebDriver --port="$port" --host=127.0.0.1 >"$work/driver.log" 2>&1 &
driver_pid=$!

export QUILL_E2E_DRIVER="http://127.0.0.1:$port"
export QUILL_E2E_LAUNCH="$here/launch.sh"
export QUILL_E2E_FIXTURES="$root/tests/fixtures/e2e"
export QUILL_E2E_ARTIFACTS="$root/artifacts/e2e"

# The host's own tests need this display too; they run first so the summary of the window tests
# stays the last thing printed.
host_status=0
host_test="$build/tests/main/webview_host_test"
if [ -x "$host_test" ] && [ ${#files[@]} -eq 0 ]; then
  QUILL_WEBVIEW_TESTS=1 "$host_test" --gtest_brief=1 || host_status=$?
fi

# The output of the driver and the apps ends up in artifacts/e2e/driver.log.
node_status=0
# One file at a time: every test drives the one driver and display.
if [ ${#files[@]} -eq 0 ]; then files=("$here"/*.test.mjs); fi
node --test --test-concurrency=1 --test-reporter=tap "${files[@]}" || node_status=$?
[ "$host_status" -eq 0 ] && [ "$node_status" -eq 0 ]
