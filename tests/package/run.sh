#!/usr/bin/env bash
# The Debian package: validates the launcher entry and the metainfo, builds the package from a
# Release build, installs it with apt, starts the installed program the way the desktop does
# (tests/launch/run.sh), removes it and checks that nothing of it is left.
# Usage: tests/package/run.sh <release-build-dir>. Installs into this machine: needs root or sudo.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:?usage: tests/package/run.sh <release-build-dir>}
mkdir -p "$build"
build=$(cd "$build" && pwd)
sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
pass() { echo "ok - $*"; }

desktop=$(echo "$root"/data/*.desktop)
metainfo=$(echo "$root"/data/*.metainfo.xml)
app_id=$(basename "$desktop" .desktop)
version=$(sed -n 's/^project(quilltide VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")

# desktop-file-validate reports some faults and still exits 0.
out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate: $out"
out=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli: $out"
if grep -E '^(W|E): ' <<<"$out"; then fail "appstreamcli warns"; fi
[ "$(basename "$metainfo" .metainfo.xml)" = "$app_id" ] || fail "metainfo and desktop names differ"
newest=$(grep -o '<release version="[^"]*"' "$metainfo" | head -n1 | cut -d'"' -f2)
[ "$newest" = "$version" ] || fail "the metainfo's newest release is $newest, the program is $version"
pass "launcher entry and metainfo are valid and name release $version"

# Only the app and its install rules: the tests' and benchmarks' targets are not needed for it.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILL_APP=ON -DQUILL_BENCH=OFF \
  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
cmake --build "$build" --target quilltide
rm -rf "$build/package"
(cd "$build" && cpack -G DEB -B "$build/package" >/dev/null)
deb=$(echo "$build"/package/quilltide_*.deb)
[ -f "$deb" ] || fail "no package in $build/package"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libgtk-3-0 libwebkit2gtk-4.1-0 libcurl4; do
  grep -q "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done
grep -q nodejs <<<"$(dpkg-deb -f "$deb" Recommends)" || fail "node is not recommended"
pass "built $(basename "$deb")"

files=(
  /usr/bin/quilltide
  "/usr/share/applications/$app_id.desktop"
  "/usr/share/metainfo/$app_id.metainfo.xml"
  "/usr/share/icons/hicolor/scalable/apps/$app_id.svg"
  "/usr/share/icons/hicolor/symbolic/apps/$app_id-symbolic.svg"
)
if dpkg-query -W -f='${Status}' quilltide 2>/dev/null | grep -q 'install ok installed'; then
  fail "quilltide is installed already; remove it before this test"
fi
installed=""
cleanup() {
  if [ -n "$installed" ]; then $sudo apt-get remove -y -qq quilltide >/dev/null || true; fi
}
trap cleanup EXIT

export DEBIAN_FRONTEND=noninteractive
# The dependencies are the build's own libraries, already here; nothing is downloaded.
$sudo apt-get install -y -qq --no-install-recommends "$deb" >/dev/null
installed=1
for file in "${files[@]}"; do
  [ -f "$file" ] || fail "$file is not installed"
done
[ "$(dpkg-query -W -f='${Version}' quilltide)" = "$version" ] || fail "installed version differs"
pass "installed with apt"

bash "$root/tests/launch/run.sh" /usr/bin/quilltide

$sudo apt-get remove -y -qq quilltide >/dev/null
installed=""
for file in "${files[@]}"; do
  [ ! -e "$file" ] || fail "$file is left after the removal"
done
pass "removed with apt, no file left"
