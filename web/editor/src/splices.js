// The editor's text as the file holds it, and the translation between CodeMirror positions and
// the file's UTF-16 offsets. CodeMirror keeps line breaks out of its positions (one unit each,
// whatever the separator), so with "\r\n" every line break before a position is one unit short.
// Nothing here touches the DOM: node tests it.
import { EditorState, Text } from '@codemirror/state';

// CRLF when the text has any; otherwise "\n", and a lone "\r" stays a character inside its line.
export function separatorOf(text) {
  return text.includes('\r\n') ? '\r\n' : '\n';
}

export function fileDoc(text) {
  return Text.of(text.split(separatorOf(text)));
}

export function createFileState(text, extensions = [], selection = undefined) {
  return EditorState.create({
    doc: text,
    selection,
    extensions: [EditorState.lineSeparator.of(separatorOf(text)), extensions],
  });
}

export function fileText(state) {
  return state.sliceDoc();
}

export function fileLength(doc, sep) {
  return doc.length + (doc.lines - 1) * (sep.length - 1);
}

export function fileOffset(doc, pos, sep) {
  if (sep.length === 1) return pos;
  return pos + (doc.lineAt(pos).number - 1) * (sep.length - 1);
}

// The inverse of fileOffset; an offset inside a separator is taken to the end of its line.
export function docPos(doc, offset, sep) {
  if (sep.length === 1) return Math.min(offset, doc.length);
  const extra = sep.length - 1;
  let lo = 1;
  let hi = doc.lines;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (doc.line(mid).from + (mid - 1) * extra <= offset) lo = mid;
    else hi = mid - 1;
  }
  return Math.min(offset - (lo - 1) * extra, doc.line(lo).to);
}

// A transaction's changes as splices of the file text, [at, remove, insert], highest first:
// each one's offsets then hold on the text the ones before it left.
export function changeSplices(changes, startDoc, sep) {
  const out = [];
  changes.iterChanges((fromA, toA, _fromB, _toB, inserted) => {
    const at = fileOffset(startDoc, fromA, sep);
    out.push([at, fileOffset(startDoc, toA, sep) - at, inserted.sliceString(0, inserted.length, sep)]);
  });
  return out.reverse();
}

// Whether a cut at `i` would split a surrogate pair or a CRLF.
function splitsPair(s, i) {
  if (i <= 0 || i >= s.length) return false;
  const before = s.charCodeAt(i - 1);
  const after = s.charCodeAt(i);
  if (before === 13 && after === 10) return true;
  return before >= 0xd800 && before <= 0xdbff && after >= 0xdc00 && after <= 0xdfff;
}

// The one change that turns `a` into `b`: `a.slice(0, from) + insert + a.slice(to) === b`, after
// the longest common prefix and suffix, both cut only between whole characters and line breaks.
export function diffText(a, b) {
  const shorter = Math.min(a.length, b.length);
  let prefix = 0;
  while (prefix < shorter && a.charCodeAt(prefix) === b.charCodeAt(prefix)) prefix++;
  while (splitsPair(a, prefix) || splitsPair(b, prefix)) prefix--;
  let suffix = 0;
  while (suffix < shorter - prefix &&
         a.charCodeAt(a.length - 1 - suffix) === b.charCodeAt(b.length - 1 - suffix)) {
    suffix++;
  }
  while (suffix > 0 && (splitsPair(a, a.length - suffix) || splitsPair(b, b.length - suffix))) suffix--;
  return { from: prefix, to: a.length - suffix, insert: b.slice(prefix, b.length - suffix) };
}

// Where an offset of `a` lands in `b` after diffText's change: one inside the replaced part goes
// to the end of what replaced it.
export function mapOffset(change, offset) {
  if (offset <= change.from) return offset;
  const delta = change.insert.length - (change.to - change.from);
  return offset >= change.to ? offset + delta : change.from + change.insert.length;
}
