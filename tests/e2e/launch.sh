#!/usr/bin/env bash
# The "browser" WebKitWebDriver starts: each test hands its environment as NAME=VALUE arguments
# (WebDriver has no capability for that) and, with QUILL_CWD=..., a working directory. The app
# itself gets no arguments but those given as QUILL_ARG=<argument>, as a shell would pass them.
# Unknown arguments (WebKitWebDriver may add its own) are dropped.
# QUILL_E2E_DATA_LIMIT=<bytes> caps each process's data (prlimit: a runaway ends in a failed
# allocation, not in the machine's memory); QUILL_E2E_STRACE=<file> logs the app's and its
# children's file writes, renames and unlinks there.
set -eu
binary=${QUILL_E2E_BINARY:?}
wrap=()
trace=()
args=()
for arg in "$@"; do
  case "$arg" in
    QUILL_CWD=*) cd "${arg#QUILL_CWD=}" ;;
    QUILL_ARG=*) args+=("${arg#QUILL_ARG=}") ;;
    QUILL_E2E_DATA_LIMIT=*) wrap=(prlimit "--data=${arg#*=}") ;;
    QUILL_E2E_STRACE=*)
      trace=(strace -f -qq -y --seccomp-bpf -o "${arg#*=}"
        -e trace=openat,open,creat,rename,renameat,renameat2,unlink,unlinkat,rmdir,mkdir,mkdirat,symlink,symlinkat,link,linkat,truncate) ;;
    [A-Za-z_]*=*) export "$arg" ;;
  esac
done
exec ${wrap[@]+"${wrap[@]}"} ${trace[@]+"${trace[@]}"} "$binary" ${args[@]+"${args[@]}"}
