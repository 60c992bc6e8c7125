#!/usr/bin/env bash
# Runs a program on a D-Bus session bus of its own, in a scratch home, so that no desktop's
# keyring is touched. Usage: on_session_bus.sh keyring|none|activatable <program> [args...]
#   keyring      gnome-keyring's Secret Service, its login keyring made and unlocked (an empty
#                password makes none)
#   none         no Secret Service, and none can be started
#   activatable  the system's session bus setup, which starts gnome-keyring on the first call,
#                with no login keyring and so no default collection
set -euo pipefail
kind=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config
export XDG_RUNTIME_DIR=$home/runtime
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
status=0
case $kind in
  keyring)
    dbus-run-session -- bash -c \
      'printf test | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec "$@"' \
      _ "$@" || status=$?
    ;;
  none) dbus-run-session --config-file="$here/bare_session_bus.conf" -- "$@" || status=$? ;;
  activatable) dbus-run-session -- "$@" || status=$? ;;
  *)
    echo "unknown bus: $kind" >&2
    exit 2
    ;;
esac
exit "$status"
