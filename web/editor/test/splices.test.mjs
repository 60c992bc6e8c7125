import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { insertNewlineAndIndent } from '@codemirror/commands';
import {
  changeSplices, createFileState, diffText, docPos, fileLength, fileOffset, fileText, separatorOf,
} from '../src/splices.js';

// [name, file text, the separator the editor must keep]
const texts = [
  ['empty', '', '\n'],
  ['LF', '# Title\n\nSome *text*.\n', '\n'],
  ['CRLF with front matter', '---\r\ntitle: x\r\n---\r\n# H\r\n\r\nbody\r\n', '\r\n'],
  ['LF, no final newline', 'one\ntwo', '\n'],
  ['CRLF, no final newline', 'one\r\ntwo', '\r\n'],
  ['only line breaks', '\r\n\r\n', '\r\n'],
  ['tabs', '\tindented\n\t\tdeeper\t\n', '\n'],
  ['non-BMP', '𝕏 marks 😀\n👩‍👩‍👧 family\n', '\n'],
  ['non-BMP, CRLF', '𝕏\r\n😀\r\n', '\r\n'],
  ['lone CR', 'a\rb\rc', '\n'],
  ['lone CR beside LF', 'a\rb\nc\r', '\n'],
  ['mixed', 'a\r\nb\nc\rd\r\n\n\r', '\r\n'],
];

const mid = (state) => Math.floor(state.doc.length / 2);

// Each makes one transaction on `state`, the way an edit in the editor would.
const edits = [
  ['insert at the start', (s) => s.update({ changes: { from: 0, insert: 'x' } })],
  ['append at the end', (s) => s.update({ changes: { from: s.doc.length, insert: 'end' } })],
  ['Enter in the middle', (s) => {
    let tr = null;
    const at = s.update({ selection: { anchor: mid(s) } }).state;
    insertNewlineAndIndent({ state: at, dispatch: (t) => { tr = t; } });
    return tr;
  }],
  ['insert lines', (s) => s.update({ changes: { from: mid(s), insert: `p${s.lineBreak}q${s.lineBreak}` } })],
  ['delete across a line break', (s) => {
    const first = s.doc.line(1);
    const to = s.doc.lines > 1 ? s.doc.line(2).from + 1 : first.to;
    return s.update({ changes: { from: Math.max(first.to - 1, 0), to: Math.min(to, s.doc.length) } });
  }],
  ['delete every line break', (s) => {
    const changes = [];
    for (let n = 2; n <= s.doc.lines; n++) changes.push({ from: s.doc.line(n - 1).to, to: s.doc.line(n).from });
    return s.update({ changes });
  }],
  ['several ranges at once', (s) => s.update({
    changes: [
      { from: 0, insert: 'A' },
      { from: mid(s), to: Math.min(mid(s) + 2, s.doc.length), insert: `𝕏${s.lineBreak}` },
      { from: s.doc.length, insert: '😀' },
    ],
  })],
  ['non-BMP inside', (s) => s.update({ changes: { from: mid(s), insert: '👩‍👩‍👧𝕏' } })],
  ['delete everything', (s) => s.update({ changes: { from: 0, to: s.doc.length } })],
  ['replace everything', (s) => s.update({ changes: { from: 0, to: s.doc.length, insert: 'x\ny\r\nz' } })],
];

function applySplices(text, splices) {
  for (const [at, remove, insert] of splices) {
    assert.ok(at >= 0 && at + remove <= text.length, `splice ${[at, remove]} outside ${text.length}`);
    text = text.slice(0, at) + insert + text.slice(at + remove);
  }
  return text;
}

describe('the file text through an editor state', () => {
  for (const [name, text, sep] of texts) {
    test(name, () => {
      const state = createFileState(text);
      assert.equal(state.lineBreak, sep);
      assert.equal(fileText(state), text);
      assert.equal(fileLength(state.doc, sep), text.length);
      for (let pos = 0; pos <= state.doc.length; pos++) {
        const offset = fileOffset(state.doc, pos, sep);
        assert.equal(state.sliceDoc(0, pos), text.slice(0, offset), `position ${pos}`);
        assert.equal(docPos(state.doc, offset, sep), pos, `offset ${offset}`);
      }
    });
  }
});

describe('edits as splices of the file text', () => {
  for (const [name, text] of texts) {
    test(name, () => {
      // Each edit alone, then all of them one after the other.
      for (const [edit, make] of edits) {
        const state = createFileState(text);
        const tr = make(state);
        const splices = changeSplices(tr.changes, tr.startState.doc, state.lineBreak);
        for (let i = 1; i < splices.length; i++) {
          assert.ok(splices[i][0] + splices[i][1] <= splices[i - 1][0], `${edit}: not highest first`);
        }
        const after = applySplices(text, splices);
        assert.equal(after, fileText(tr.state), edit);
        assert.equal(fileLength(tr.state.doc, state.lineBreak), after.length, edit);
      }
      let state = createFileState(text);
      const all = [];
      for (const [, make] of edits) {
        const tr = make(state);
        all.push(...changeSplices(tr.changes, tr.startState.doc, state.lineBreak));
        state = tr.state;
      }
      assert.equal(applySplices(text, all), fileText(state));
    });
  }

  test('Enter in a CRLF document writes CRLF', () => {
    const state = createFileState('a\r\nb');
    let tr = null;
    insertNewlineAndIndent({ state: state.update({ selection: { anchor: 1 } }).state, dispatch: (t) => { tr = t; } });
    assert.deepEqual(changeSplices(tr.changes, tr.startState.doc, '\r\n'), [[1, 0, '\r\n']]);
    assert.equal(fileText(tr.state), 'a\r\n\r\nb');
  });
});

describe('the change a program write makes', () => {
  // [name, old, new, expected {from, to, insert}]
  const cases = [
    ['same text', 'abc', 'abc', { from: 3, to: 3, insert: '' }],
    ['insert inside', 'abc', 'abXc', { from: 2, to: 2, insert: 'X' }],
    ['insert into a run of equal characters', 'aaa', 'aaaa', { from: 3, to: 3, insert: 'a' }],
    ['delete the end', 'hello world', 'hello', { from: 5, to: 11, insert: '' }],
    ['from empty', '', 'new', { from: 0, to: 0, insert: 'new' }],
    ['shared high surrogate', '𝕏', '𝕐', { from: 0, to: 2, insert: '𝕐' }],
    ['shared low surrogate', 'x\ud835\udd4f', 'y\ud834\udd4f', { from: 0, to: 3, insert: 'y\ud834\udd4f' }],
    ['emoji before text', '😀b', '😁b', { from: 0, to: 2, insert: '😁' }],
    ['CR inserted before a CRLF', 'a\r\nb', 'a\r\r\nb', { from: 1, to: 1, insert: '\r' }],
    ['LF completes a lone CR', '\r\nq\rb', '\r\nq\r\nb', { from: 3, to: 4, insert: '\r\n' }],
    ['removal joins CR and LF', 'a\rX\nb\r\n', 'a\r\nb\r\n', { from: 1, to: 4, insert: '\r\n' }],
  ];
  for (const [name, a, b, expected] of cases) {
    test(name, () => {
      const change = diffText(a, b);
      assert.deepEqual(change, expected);
      assert.equal(a.slice(0, change.from) + change.insert + a.slice(change.to), b);
      // Applied in place, as the editor does while the line separator stays.
      if (separatorOf(a) === separatorOf(b)) {
        const state = createFileState(a);
        const sep = state.lineBreak;
        const changes = { from: docPos(state.doc, change.from, sep), to: docPos(state.doc, change.to, sep),
                          insert: change.insert };
        assert.equal(fileText(state.update({ changes }).state), b);
      }
    });
  }
});
