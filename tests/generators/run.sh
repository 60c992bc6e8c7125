#!/usr/bin/env bash
# Holds the app's lists against the generator's own reading of every Hugo, Jekyll, Hexo and
# Eleventy fixture, each in a copy of its own: the lists as opened, after a publication, after an
# unpublication (a draft again), a new post (a draft to the generator), and a build that carries
# none of the app's files. Hugo and Jekyll are Debian's; Hexo and Eleventy come from npm, at the
# versions package-lock.json pins.
# Usage: tests/generators/run.sh <build-dir> [fixture-name...]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:?usage: run.sh <build-dir> [fixture...]}" && pwd)
shift
tool="$build/tests/site_tool"
truth=(ruby "$here/truth.rb")
[ -x "$tool" ] || { echo "no $tool: build with the tests on" >&2; exit 2; }
for program in hugo jekyll ruby node npm; do
  command -v "$program" >/dev/null || { echo "$program is missing (scripts/deps.sh test)" >&2; exit 2; }
done

fixtures=()
if [ $# -gt 0 ]; then
  for name in "$@"; do fixtures+=("$root/tests/fixtures/$name"); done
else
  for dir in "$root"/tests/fixtures/sites/hugo* "$root"/tests/fixtures/sites/jekyll* \
    "$root"/tests/fixtures/sites/hexo* "$root"/tests/fixtures/sites/eleventy* \
    "$root"/tests/fixtures/hugo_blog "$root"/tests/fixtures/jekyll_blog; do
    [ -d "$dir" ] && fixtures+=("$dir")
  done
fi

# Hexo and Eleventy, at the versions the lockfile pins.
(cd "$here" && npm ci --no-audit --no-fund --loglevel=error) || { echo "npm ci failed in $here" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/quill-generators-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

pass() { printf '    ok    %s\n' "$*"; }
miss() { printf '    FAIL  %s\n' "$*"; failures=$((failures + 1)); }

# The generator of a fixture, by its name.
generator_of() {
  case "$(basename "$1")" in
    hugo* | hugo_blog) echo hugo ;;
    hexo*) echo hexo ;;
    eleventy*) echo eleventy ;;
    *) echo jekyll ;;
  esac
}

# What the generator itself lists: Hugo and Jekyll asked by truth.rb, Hexo and Eleventy by
# truth.mjs.
truth_lists() {
  case "$1" in
    hexo | eleventy) node "$here/truth.mjs" lists "$1" "$2" ;;
    *) "${truth[@]}" lists "$1" "$2" ;;
  esac
}

# app.json and truth.json of the copy, then whether they agree.
lists_agree() {
  local copy=$1 gen=$2 label=$3 out=$4
  "$tool" lists "$copy" >"$out/app.json" || { miss "$label: site_tool lists failed"; return 1; }
  truth_lists "$gen" "$copy" >"$out/truth.json"
  if "${truth[@]}" compare "$out/app.json" "$out/truth.json" >"$out/diff.txt"; then
    pass "$label"
  else
    miss "$label"
    cat "$out/diff.txt"
  fi
}

json_get() { ruby -rjson -e "d = JSON.parse(File.read(ARGV[0])); puts(($1) || '')" "$2"; }

build_site() {
  local gen=$1 copy=$2 dest=$3
  if [ "$gen" = hugo ]; then
    hugo -s "$copy" -d "$dest" --quiet >"$dest.log" 2>&1
  elif [ "$gen" = hexo ] || [ "$gen" = eleventy ]; then
    node "$here/truth.mjs" build "$gen" "$copy" "$dest" >"$dest.log" 2>&1
  else
    (cd "$copy" && jekyll build -s "$copy" -d "$dest" --quiet) >"$dest.log" 2>&1
  fi
}

for fixture in "${fixtures[@]}"; do
  name=${fixture#"$root/tests/fixtures/"}
  gen=$(generator_of "$fixture")
  out="$work/$(echo "$name" | tr / _)"
  copy="$out/blog"
  mkdir -p "$out"
  cp -a "$fixture" "$copy"
  # A Hexo blog's plugins and theme are its installed packages.
  [ "$gen" = hexo ] && ln -s "$here/node_modules" "$copy/node_modules"
  echo "== $name ($gen)"
  # Where the app's own queue folders are, the blog is the app's: its drafts are held back by the
  # app, not by the generator, and there is nothing to hold against it.
  "$tool" lists "$copy" >"$out/app.json"
  if [ -z "$(json_get 'd["generator"]' "$out/app.json")" ] && [ -z "$(json_get 'd["problem"]' "$out/app.json")" ]; then
    echo "    the app's own layout (its queue folders are there): not a $gen blog to the app"
    continue
  fi

  # A post the generator refuses stops its whole build: it is named, set aside, and the rest of
  # the blog checked without it.
  for _ in 1 2 3 4 5 6 7 8; do
    truth_lists "$gen" "$copy" >"$out/truth.json"
    error=$(json_get 'd["error"]' "$out/truth.json")
    refused=$(printf '%s' "$error" | sed -n "s|.*\"$copy/\([^\":]*\).*|\1|p" | head -1)
    [[ -n "$error" && "$refused" =~ \.(md|markdown|html)$ && -f "$copy/$refused" ]] || break
    "$tool" lists "$copy" >"$out/app.json"
    "${truth[@]}" app "$out/app.json" >"$out/app-relative.json"
    where=$(json_get "d.flat_map { |l, x| x.select { |_, v| v.include?('$refused') }.keys.map { |k| l + ' ' + k } }
      .join(', ')" "$out/app-relative.json")
    miss "$gen refuses the whole blog for $refused (the app: ${where:-not listed}): ${error#*: }"
    mkdir -p "$out/refused/$(dirname "$refused")"
    mv "$copy/$refused" "$out/refused/$refused"
  done
  if [ -n "$error" ]; then
    echo "    $gen cannot read it: $error"
    "$tool" lists "$copy" >"$out/app.json"
    problem=$(json_get 'd["problem"]' "$out/app.json")
    if [ -n "$problem" ]; then
      pass "the app says why it cannot read the blog: $problem"
    else
      miss "the app says why it cannot read the blog (it lists the posts as if it could)"
    fi
    continue
  fi

  lists_agree "$copy" "$gen" "lists as opened" "$out"

  main=$(json_get 'd["languages"][0]' "$out/app.json")
  first=$(json_get "(d.dig('lists', '$main', 'queue') || [])[0]" "$out/app.json")
  "${truth[@]}" app "$out/app.json" >"$out/app-relative.json"
  first_relative=$(json_get "(d.dig('$main', 'queue') || [])[0]" "$out/app-relative.json")
  if [ -z "$first" ]; then
    echo "    (no queued post in $main: nothing to publish)"
  elif ! "$tool" publish "$copy" "$main" "$first" >"$out/publish.log" 2>&1; then
    miss "publish $first: $(cat "$out/publish.log")"
  else
    cp "$out/truth.json" "$out/truth-before.json"
    truth_lists "$gen" "$copy" >"$out/truth.json"
    gone=$(json_get "(d.dig('lists', '$main', 'queue') || []).include?('$first_relative') ? '' : 'yes'" \
      "$out/truth.json")
    before=$(json_get "(d.dig('lists', '$main', 'published') || []).size" "$out/truth-before.json")
    after=$(json_get "(d.dig('lists', '$main', 'published') || []).size" "$out/truth.json")
    if [ "$gone" = yes ] && [ "$after" -eq $((before + 1)) ]; then
      pass "$gen lists $first as published after the app published it"
    else
      miss "$gen lists $first as published after the app published it (published $before -> $after)"
      "${truth[@]}" moves "$out/truth-before.json" "$out/truth.json"
    fi
    lists_agree "$copy" "$gen" "lists after publishing $first" "$out"
  fi

  # Unpublish: the first post the app lists as published goes back, a draft to the generator.
  shown=$(json_get "(d.dig('lists', '$main', 'published') || [])[0]" "$out/app.json")
  if [ -z "$shown" ]; then
    echo "    (no published post in $main: nothing to unpublish)"
  elif ! queued=$("$tool" unpublish "$copy" "$main" "$shown" 2>"$out/unpublish.log"); then
    miss "unpublish $shown: $(cat "$out/unpublish.log")"
  else
    truth_lists "$gen" "$copy" >"$out/truth.json"
    state=$(json_get "l = d['lists'].values; l.any? { |x| x['queue'].include?('$queued') } ? 'queue' :
      l.any? { |x| x['published'].include?('$queued') } ? 'published' : 'nowhere'" "$out/truth.json")
    if [ "$state" = queue ]; then
      pass "$gen lists $queued as a draft after the app unpublished $shown"
    else
      miss "$gen lists $queued as a draft after the app unpublished $shown (it is $state)"
    fi
    lists_agree "$copy" "$gen" "lists after unpublishing $shown" "$out"
  fi

  title="Generated Harbour Check"
  marker="TEASER-MARKER-$title"
  if ! written=$("$tool" generate "$copy" "$main" "$title" 2>"$out/generate.log"); then
    miss "generate a post: $(cat "$out/generate.log")"
  else
    relative=${written#"$copy/"}
    truth_lists "$gen" "$copy" >"$out/truth.json"
    state=$(json_get "l = d['lists'].values; l.any? { |x| x['queue'].include?('$relative') } ? 'queue' :
      l.any? { |x| x['published'].include?('$relative') } ? 'published' : 'nowhere'" "$out/truth.json")
    if [ "$state" = queue ]; then
      pass "the new post $relative is a draft to $gen"
    else
      miss "the new post $relative is a draft to $gen (it is $state)"
    fi
    lists_agree "$copy" "$gen" "lists after the new post" "$out"

    if ! build_site "$gen" "$copy" "$out/site"; then
      miss "$gen builds the blog: $(tail -5 "$out/site.log")"
    elif [ -z "$(find "$out/site" -type f -print -quit 2>/dev/null)" ]; then
      miss "$gen builds the blog: it wrote no file to $out/site"
    else
      if "${truth[@]}" leaks "$out/site" "$marker" >"$out/leaks.txt"; then
        pass "the built site holds no teaser and no file of the app"
      else
        miss "the built site holds no teaser and no file of the app"
        cat "$out/leaks.txt"
      fi
      # The teasers carry the title inside their marker: those are the leak above, not the post.
      if grep -rlP "(?<!TEASER-MARKER-)$title" "$out/site" >"$out/drafted.txt"; then
        miss "the built site leaves the new draft out"
        sed "s|^$out/site/|      |" "$out/drafted.txt"
      else
        pass "the built site leaves the new draft out"
      fi
    fi
  fi
done

echo
if [ "$failures" -gt 0 ]; then
  echo "generators: $failures check(s) failed"
  exit 1
fi
echo "generators: every check passed"
