#!/usr/bin/env bash
# Opening a generated blog as a whole process, at 1k, 10k and 50k posts, in two shapes (the app's
# own layout, and a Hugo blog of five languages and four sections; SHAPES="own hugo"): the app's loader
# (bench/open_project) next to `hugo list all` on the same content and the floor, `find | xargs cat`
# of the same files. Prints, per size, the median wall time and peak memory of each and the
# ratios to hugo. Needs Debian's hugo package (installed when missing) and a Release build:
#   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILL_BENCH=ON
#   cmake --build build/release --target open_project && bench/open_project.sh build/release [runs]
set -euo pipefail
build=$(cd "${1:?usage: bench/open_project.sh <build-dir> [runs]}" && pwd)
runs=${2:-7}
program="$build/bench/open_project"
[ -x "$program" ] || { echo "no $program: build the open_project target first" >&2; exit 1; }
if ! command -v hugo >/dev/null; then
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo=sudo
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends hugo
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Median wall seconds and median peak KiB of `runs` runs of a command, after one warm-up.
measure() {
  "$@" >/dev/null 2>&1
  for _ in $(seq "$runs"); do
    /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>&1
    cat "$work/time"
  done >"$work/runs"
  echo "$(cut -d' ' -f1 "$work/runs" | sort -n | sed -n "$(( (runs + 1) / 2 ))p")" \
       "$(cut -d' ' -f2 "$work/runs" | sort -n | sed -n "$(( (runs + 1) / 2 ))p")"
}

printf '%-12s %-22s %9s %10s %12s %12s\n' posts command wall_s peak_MiB wall/hugo mem/hugo
# Two shapes: the app's own layout (with a hugo.toml beside it, for hugo to list the same files),
# and a Hugo blog of five languages and four sections, as the app reads generators' blogs.
shapes=${SHAPES:-"own hugo"}
for shape in $shapes; do
for posts in 1000 10000 50000; do
  site="$work/site-$shape-$posts"
  if [ "$shape" = own ]; then
    "$program" --make "$posts" "$site"
    printf 'baseURL = "https://bench.example/"\ntitle = "Bench"\n' >"$site/hugo.toml"
  else
    "$program" --make-hugo "$posts" "$site"
  fi
  read -r hugo_wall hugo_mem < <(measure hugo list all --source "$site")
  read -r app_wall app_mem < <(measure "$program" "$site")
  read -r floor_wall floor_mem < <(measure sh -c "find '$site/content' -type f -print0 | xargs -0 cat")
  for row in "open_project $app_wall $app_mem" "hugo_list_all $hugo_wall $hugo_mem" \
             "find_xargs_cat $floor_wall $floor_mem"; do
    read -r name wall mem <<<"$row"
    awk -v p="$shape-$posts" -v n="$name" -v w="$wall" -v m="$mem" -v hw="$hugo_wall" -v hm="$hugo_mem" \
      'BEGIN { printf "%-12s %-22s %9.3f %10.1f %12.3f %12.3f\n", p, n, w, m / 1024,
               (hw > 0 ? w / hw : 0), m / hm }'
  done
  rm -rf "$site"
done
done
