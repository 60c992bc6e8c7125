// The editor's syntax: the front matter is one block highlighted as YAML, the body is Markdown
// with its HTML tags left whole, and fences that do not make a front matter stay Markdown.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { ensureSyntaxTree } from '@codemirror/language';
import { tags as t } from '@lezer/highlight';

import { createFileState } from '../src/splices.js';
import { frontMatterRanges, highlightStyle, markdownSupport } from '../src/language.js';

function parsed(text) {
  const state = createFileState(text, [markdownSupport]);
  const tree = ensureSyntaxTree(state, state.doc.length, 5000);
  const nodes = [];
  tree.iterate({ enter: (n) => { nodes.push([n.name, state.sliceDoc(n.from, n.to)]); } });
  return { state, nodes, top: tree.topNode.firstChild };
}

const names = (nodes) => nodes.map(([name]) => name);
const styled = (state, cls) => frontMatterRanges(state)
  .filter(([, , c]) => c === cls).map(([from, to]) => state.sliceDoc(from, to));

test('the front matter is one block, and its YAML is highlighted', () => {
  for (const text of [
    '---\ntitle: "Été"\ncount: 42\ndraft: false\n---\n\n# Titre\n',
    '---\r\ntitle: "Été"\r\ncount: 42\r\ndraft: false\r\n---\r\n\r\n# Titre\r\n',
  ]) {
    const { state, nodes, top } = parsed(text);
    assert.equal(top.name, 'Frontmatter');
    assert.equal(state.sliceDoc(top.from, top.to).split(state.lineBreak).length, 5);
    // Not read as a thematic break or a setext heading; the body is still Markdown.
    assert.ok(!names(nodes).includes('HorizontalRule'), JSON.stringify(nodes));
    assert.ok(!names(nodes).some((n) => n.startsWith('SetextHeading')));
    assert.ok(names(nodes).includes('ATXHeading1'));
    const key = highlightStyle.style([t.definition(t.propertyName)]);
    assert.deepEqual(styled(state, key), ['title', 'count', 'draft']);
    assert.deepEqual(styled(state, highlightStyle.style([t.string])), ['"Été"']);
    assert.deepEqual(styled(state, 'cm-yaml-number'), ['42']);
    assert.deepEqual(styled(state, 'cm-yaml-atom'), ['false']);
  }
});

test('only a closed block at the very start is a front matter', () => {
  const long = 'word '.repeat(400);
  for (const [text, front] of [
    ['---\ntitle: x\n---', true],
    [`---\ndescription: ${long}\n---\n\nBody\n`, true],
    ['---\ntitle: never closed\n', false],
    [`---\ntitle: never closed\n${long}\n`, false],
    ['Intro\n\n---\ntitle: x\n---\n', false],
    ['----\ntitle: x\n---\n', false],
  ]) {
    const { state, top } = parsed(text);
    assert.equal(top?.name === 'Frontmatter', front, text.slice(0, 40));
    if (!front) assert.deepEqual(frontMatterRanges(state), []);
  }
});

test('HTML in the body is a tag of its own, not parsed as HTML', () => {
  const { nodes } = parsed('Du <em class="x">texte</em> ici.\n\n<div>\nbloc\n</div>\n');
  const html = nodes.filter(([name]) => name.startsWith('HTML'));
  assert.deepEqual(html, [['HTMLTag', '<em class="x">'], ['HTMLTag', '</em>'],
    ['HTMLBlock', '<div>\nbloc\n</div>']]);
  // Nothing below a tag: no HTML grammar nested into it.
  const after = names(nodes.slice(nodes.findIndex(([name]) => name === 'HTMLTag') + 1));
  assert.ok(!after.includes('TagName') && !after.includes('Element'));
});
