#!/usr/bin/env bash
# Installs what the tests need, then builds and runs every test: unit tests (plain, under
# ASan+UBSan, and in Release), the blogs held against Hugo, Jekyll, Hexo and Eleventy, the fuzz
# targets for a short time each, the end-to-end tests of the real window, the desktop launch, and
# the Debian package (installed and removed again).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

bash scripts/deps.sh test

step() { printf '\n=== %s\n' "$*"; }

step "editor bundle: src/ui/editor.js matches web/editor, and its tests"
bash scripts/build-editor.sh --check

step "unit tests"
cmake -S . -B build/debug -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/debug -j "$jobs"
ctest --test-dir build/debug --output-on-failure -j "$jobs"
bash tests/crash/run.sh build/debug 100

step "generators: the app's lists held against hugo, jekyll, hexo and eleventy"
bash tests/generators/run.sh build/debug

step "unit tests under AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILL_SANITIZE=ON \
  -DQUILL_APP=OFF -DQUILL_BENCH=OFF >/dev/null
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs"

# -O3 brings its own warnings (and -Werror makes them errors). The app is built here too: the
# Debian package below is made from this build.
step "unit tests in a Release build"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQUILL_APP=ON -DQUILL_BENCH=OFF >/dev/null
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs"

if [ -f tests/fuzz/run.sh ]; then
  step "fuzz targets"
  bash tests/fuzz/run.sh "$root/build/fuzz"
fi

if [ -f tests/e2e/run.sh ]; then
  step "end-to-end tests of the window"
  bash tests/e2e/run.sh "$root/build/debug"
fi

step "desktop launch: command line, one instance per session"
bash tests/launch/run.sh "$root/build/debug/src/main/quilltide"

step "Debian package"
bash tests/package/run.sh "$root/build/release"
