import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { history, undo, redo } from '@codemirror/commands';
import { answerChange, askedField, followRange, markAsked, paragraphAt } from '../src/ask.js';
import { createFileState, fileText } from '../src/splices.js';

const TEXT = '# Title\n\nFirst line of one\nparagraph here.\n\nAnother one.\n';

// A state with an undo history, and a way to run commands on it as a view would.
function editor(text) {
  let state = createFileState(text, [history()]);
  return {
    get state() { return state; },
    apply(change) { state = state.update(change).state; },
    run(command) { return command({ state, dispatch: (tr) => { state = tr.state; } }); },
  };
}

describe('the paragraph at the caret', () => {
  const at = (needle) => TEXT.indexOf(needle);
  for (const [name, pos, expected] of [
    ['inside a two-line paragraph', at('one\n'), 'First line of one\nparagraph here.'],
    ['on its second line', at('here'), 'First line of one\nparagraph here.'],
    ['the heading', 2, '# Title'],
    ['the last paragraph', at('Another'), 'Another one.'],
  ]) {
    test(name, () => {
      const state = createFileState(TEXT);
      const [from, to] = paragraphAt(state.doc, pos);
      assert.equal(state.sliceDoc(from, to), expected);
    });
  }
  test('a blank line is no paragraph', () => {
    const state = createFileState(TEXT);
    const [from, to] = paragraphAt(state.doc, TEXT.indexOf('\n\n') + 1);
    assert.equal(from, to);
  });
});

describe('the range asked about', () => {
  const range = { id: 1, from: 9, to: 26 }; // "First line of one"
  // [name, change, the range after it or null when dropped]
  for (const [name, change, expected] of [
    ['typing before it moves it', { from: 0, insert: 'ab' }, { id: 1, from: 11, to: 28 }],
    ['typing after it leaves it', { from: 40, insert: 'x' }, range],
    ['typing at its start edge stays outside', { from: 9, insert: 'x' }, { id: 1, from: 10, to: 27 }],
    ['typing at its end edge stays outside', { from: 26, insert: 'x' }, range],
    ['typing inside drops it', { from: 15, insert: 'x' }, null],
    ['deleting across its edge drops it', { from: 5, to: 12 }, null],
    ['deleting it whole drops it', { from: 9, to: 26 }, null],
  ]) {
    test(name, () => {
      const state = createFileState(TEXT);
      assert.deepEqual(followRange(range, state.update({ changes: change }).changes), expected);
    });
  }
});

describe('an accepted answer', () => {
  test('replaces the range in one undo step, after the typing before it', () => {
    const e = editor(TEXT);
    e.apply({ changes: { from: TEXT.length, insert: 'Typed.' }, userEvent: 'input.type' });
    const typed = fileText(e.state);
    const range = { id: 1, from: 9, to: 26 };
    e.apply(answerChange(e.state, range, 'Une ligne\nréécrite'));
    assert.equal(fileText(e.state), typed.replace('First line of one', 'Une ligne\nréécrite'));
    assert.equal(e.state.sliceDoc(e.state.selection.main.from, e.state.selection.main.to),
      'Une ligne\nréécrite');
    assert.ok(e.run(undo));
    assert.equal(fileText(e.state), typed);
    assert.ok(e.run(redo));
    assert.equal(fileText(e.state), typed.replace('First line of one', 'Une ligne\nréécrite'));
  });

  test('in a CRLF post, its line breaks count as the document does', () => {
    const crlf = 'A\r\nold text\r\nB';
    const e = editor(crlf);
    e.apply(answerChange(e.state, { id: 1, from: 2, to: 10 }, 'new\r\ntext'));
    assert.equal(fileText(e.state), 'A\r\nnew\r\ntext\r\nB');
    assert.equal(e.state.sliceDoc(e.state.selection.main.from, e.state.selection.main.to),
      'new\r\ntext');
    e.run(undo);
    assert.equal(fileText(e.state), crlf);
  });
});

describe('the mark on the range asked about', () => {
  test('follows edits outside it and goes with one inside it or a new ask', () => {
    let state = createFileState(TEXT, [askedField]);
    const apply = (change) => { state = state.update(change).state; };
    apply({ effects: markAsked.of({ from: 9, to: 26 }) });
    assert.deepEqual(state.field(askedField), { from: 9, to: 26 });
    apply({ changes: { from: 0, insert: 'ab' } });
    assert.deepEqual(state.field(askedField), { from: 11, to: 28 });
    apply({ changes: { from: 15, insert: 'x' } });
    assert.equal(state.field(askedField), null);
    apply({ effects: markAsked.of({ from: 2, to: 5 }) });
    apply({ effects: markAsked.of(null) });
    assert.equal(state.field(askedField), null);
  });
});
