#!/usr/bin/env bash
# Installs what the app needs, builds it and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh app
cmake -S . -B build/app -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUILL_TESTS=OFF -DQUILL_BENCH=OFF >/dev/null
cmake --build build/app --target quilltide
exec build/app/src/main/quilltide "$@"
