#!/usr/bin/env bash
# The "browser" WebKitWebDriver starts: each test hands its environment as NAME=VALUE arguments
# (WebDriver has no capability for that) and, with QUILL_CWD=..., a working directory. The app
# itself gets no arguments. Unknown arguments (WebKitWebDriver may add its own) are dropped.
set -eu
binary=${QUILL_E2E_BINARY:?}
for arg in "$@"; do
  case "$arg" in
    QUILL_CWD=*) cd "${arg#QUILL_CWD=}" ;;
    [A-Za-z_]*=*) export "$arg" ;;
  esac
done
exec "$binary"
