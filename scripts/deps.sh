#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; quick when they are already there.
# Usage: scripts/deps.sh [app|test]
set -euo pipefail
kind=${1:-test}

app_pkgs=(build-essential cmake ninja-build pkg-config nlohmann-json3-dev libyaml-cpp-dev libtomlplusplus-dev
  libcurl4-openssl-dev libicu-dev libgtk-3-dev libwebkit2gtk-4.1-dev libcmark-gfm-dev
  libcmark-gfm-extensions-dev libsecret-1-dev fonts-noto-color-emoji)
test_pkgs=(libssl-dev libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev xvfb xauth xdotool
  webkit2gtk-driver x11-apps imagemagick nodejs npm dbus-x11 at-spi2-core xclip dbus-daemon
  desktop-file-utils appstream dpkg-dev file libx11-dev strace
  # A Secret Service for the keyring's tests, each on a session bus of its own.
  gnome-keyring
  # The generators the blogs' fixtures are held against (tests/generators); Debian's jekyll brings
  # kramdown and its GFM parser, enough for a blog without a Gemfile, theme or plugin. Hexo and
  # Eleventy come from npm, installed by tests/generators/run.sh itself.
  hugo jekyll
  # The git tests run the real git against bare remotes and a loopback git daemon.
  git
  # systemd-analyze verifies the units of automatic publication.
  systemd)

pkgs=("${app_pkgs[@]}")
if [ "$kind" = test ]; then pkgs+=("${test_pkgs[@]}"); fi

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# nodesource's nodejs ships npm itself; Debian's npm would conflict with it.
if [[ " ${missing[*]} " == *" npm "* ]] && command -v npm >/dev/null; then
  missing=("${missing[@]/npm/}")
fi
read -ra missing <<<"${missing[*]}"
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
