#!/usr/bin/env bash
# The crash and fault campaign: kills a child with SIGKILL at random moments of KILLS writes (post
# edit, publish, unpublish, delete, settings, project file) and checks the files after each kill
# and after the next start; kills a publication (and an unpublication) at each of its file steps
# in turn; then runs each operation against a full disk, a read-only folder and an EINTR storm.
# Usage: tests/crash/run.sh BUILD_DIR [KILLS [SEED]]   (CI: 100 kills; full size: 1000)
set -euo pipefail
build=${1:?build directory}
kills=${2:-100}
seed=${3:-$RANDOM}
driver=$build/tests/crash/crash_driver
[ -x "$driver" ] || cmake --build "$build" --target crash_driver

# Without mounts, a child runs as nobody in it: in /tmp, and open for anyone to pass through.
scratch=$(mktemp -d /tmp/quill-crash-XXXXXX)
chmod 755 "$scratch"
trap 'rm -rf "$scratch"' EXIT

echo "--- $kills kills"
"$driver" kills "$scratch/kills" "$kills" "$seed"

echo "--- a kill at each step of Publish (blog and LinkedIn) and Unpublish"
"$driver" steps "$scratch/steps"

echo "--- injected failures"
if [ "$(id -u)" != 0 ]; then
  echo "not root: no tmpfs or read-only remount; a file size limit and chmod stand in for them"
fi
"$driver" faults "$scratch/faults"
