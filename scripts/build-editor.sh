#!/usr/bin/env bash
# Bundles the Markdown source editor (web/editor) into the one file the app embeds,
# src/ui/editor.js, with the licences of the bundled packages at its end. The app's build reads
# only that committed file, so it never needs the network; this script does (npm ci).
# Usage: scripts/build-editor.sh [--check]
#   --check: bundle into a temporary file and fail unless the committed one is byte-identical;
#            then run the editor's node tests.
set -euo pipefail
cd "$(dirname "$0")/.."

check=0
case "${1:-}" in
  --check) check=1 ;;
  "") ;;
  *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac

out=src/ui/editor.js
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

(cd web/editor && npm ci --no-audit --no-fund --loglevel=error)

web/editor/node_modules/.bin/esbuild web/editor/src/main.js \
  --bundle --format=iife --target=safari15 --minify --legal-comments=eof --charset=utf8 \
  --log-level=warning --metafile="$tmp/meta.json" --outfile="$tmp/editor.js"

# The packages bundled, each licence text once with the packages under it, in a fixed order.
node - "$tmp/meta.json" "$tmp/editor.js" <<'EOF'
const fs = require('fs');
const path = require('path');
const [metaPath, bundlePath] = process.argv.slice(2);
const [output] = Object.values(JSON.parse(fs.readFileSync(metaPath, 'utf8')).outputs);
const dirs = new Set();
for (const [input, { bytesInOutput }] of Object.entries(output.inputs)) {
  const m = /^(.*node_modules\/(?:@[^/]+\/)?[^/]+)\//.exec(input);
  if (m && bytesInOutput > 0) dirs.add(m[1]);
}
const byText = new Map();
for (const dir of [...dirs].sort()) {
  const pkg = JSON.parse(fs.readFileSync(path.join(dir, 'package.json'), 'utf8'));
  const file = fs.readdirSync(dir).sort().find((f) => /^licen[cs]e/i.test(f));
  if (file === undefined) throw new Error(`${pkg.name} ships no licence file`);
  const text = fs.readFileSync(path.join(dir, file), 'utf8').trim().replace(/\*\//g, '* /');
  if (!byText.has(text)) byText.set(text, []);
  byText.get(text).push(`${pkg.name}@${pkg.version} (${pkg.license})`);
}
let comment = '/*! Bundled packages and their licences.\n';
for (const [text, names] of byText) comment += `\n${names.join('\n')}\n\n${text}\n`;
fs.appendFileSync(bundlePath, `${comment}*/\n`);
EOF

if [ "$check" = 1 ]; then
  if ! cmp -s "$tmp/editor.js" "$out"; then
    echo "build-editor: $out does not match web/editor (its sources or pinned packages changed)." >&2
    echo "build-editor: run 'bash scripts/build-editor.sh' and commit $out." >&2
    exit 1
  fi
  echo "build-editor: $out matches its sources"
  node --test web/editor/test/
else
  cp "$tmp/editor.js" "$out"
  echo "build-editor: wrote $out ($(wc -c <"$out") bytes)"
fi
