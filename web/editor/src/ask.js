// What Ctrl+J asks about and how its answer goes in: the range, followed through later edits,
// and the change that replaces it as one step of the undo history. Nothing here touches the DOM.
import { isolateHistory } from '@codemirror/commands';
import { StateEffect, StateField } from '@codemirror/state';
import { Decoration, EditorView } from '@codemirror/view';

// The paragraph around a position: its lines up to the blank ones around it; none on a blank line.
export function paragraphAt(doc, pos) {
  const blank = (line) => line.text.trim() === '';
  const here = doc.lineAt(pos);
  if (blank(here)) return [pos, pos];
  let first = here;
  while (first.number > 1 && !blank(doc.line(first.number - 1))) first = doc.line(first.number - 1);
  let last = here;
  while (last.number < doc.lines && !blank(doc.line(last.number + 1))) last = doc.line(last.number + 1);
  return [first.from, last.to];
}

// Where a range asked about stands after `changes`: moved along by edits outside it, none when an
// edit reached inside it (an insertion at either edge is outside).
export function followRange(range, changes) {
  let inside = false;
  changes.iterChangedRanges((fromA, toA) => {
    if (fromA < range.to && toA > range.from) inside = true;
  });
  if (inside) return null;
  return { ...range, from: changes.mapPos(range.from, 1), to: changes.mapPos(range.to, -1) };
}

// The transaction that puts `text` (already in the document's line breaks) in the range's place,
// selected, as the user's own edit and an undo step of its own.
export function answerChange(state, range, text) {
  const length = state.toText(text).length;
  return {
    changes: { from: range.from, to: range.to, insert: text },
    selection: { anchor: range.from, head: range.from + length },
    userEvent: 'input.ask',
    annotations: isolateHistory.of('full'),
    scrollIntoView: true,
  };
}

// The range asked about stays marked while the focus is in the menu or the proposal (the
// selection itself is not drawn then); an edit inside it takes the mark away with the ask.
export const markAsked = StateEffect.define();
const askedMark = Decoration.mark({ class: 'cm-asked' });

export const askedField = StateField.define({
  create: () => null,
  update(range, tr) {
    for (const effect of tr.effects) if (effect.is(markAsked)) range = effect.value;
    if (range !== null && tr.docChanged && !tr.effects.some((e) => e.is(markAsked))) {
      range = followRange(range, tr.changes);
    }
    return range;
  },
  provide: (field) => EditorView.decorations.from(field, (range) =>
    (range === null || range.from === range.to
      ? Decoration.none : Decoration.set([askedMark.range(range.from, range.to)]))),
});
