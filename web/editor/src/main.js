// <quill-editor>: the Markdown source editor. The runtime creates it, sets its attributes, writes
// its `value`, and on its `input` events takes the user's edits with takeChanges() as splices of
// the file text, so a keystroke never sends the whole document.
import {
  Annotation, Compartment, EditorSelection, EditorState, Prec, Transaction,
} from '@codemirror/state';
import {
  EditorView, highlightActiveLine, highlightSpecialChars, keymap, showPanel,
} from '@codemirror/view';
import {
  defaultKeymap, history, historyKeymap, isolateHistory,
} from '@codemirror/commands';
import { syntaxHighlighting } from '@codemirror/language';
import { search, searchKeymap } from '@codemirror/search';
import { highlightStyle, markdownSupport } from './language.js';
import {
  changeSplices, createFileState, diffText, docPos, fileDoc, fileLength, fileOffset, fileText,
  mapOffset,
  separatorOf,
} from './splices.js';
import { answerChange, askedField, followRange, markAsked, paragraphAt } from './ask.js';

// Marks the transactions the program made, which are never reported back.
const programWrite = Annotation.define();

// Documents whose undo history, caret and scroll survive switching away.
const STASH_LIMIT = 16;

// Only the app's palette variables that switch with the theme (--text1, --bg0, ...): --text and
// --bg are resolved on :root and keep the dark values. Every text colour below reads at 4.5:1 or
// more on --bg0 and --bg1 in both palettes; --yellow and --orange do not in the light one.
const theme = EditorView.theme({
  // The frame (border, corners) is the host's, from the app's stylesheet.
  '&': {
    flex: '1 1 auto',
    height: '100%',
    minHeight: '0',
    color: 'var(--text1)',
    backgroundColor: 'var(--bg0)',
    borderRadius: 'inherit',
  },
  '&.cm-focused': {
    outline: '2px solid var(--blue)',
    outlineOffset: '-2px',
  },
  '.cm-scroller': {
    fontFamily: 'var(--mono)',
    lineHeight: '1.6',
  },
  '.cm-content': {
    padding: '8px 0',
    caretColor: 'var(--text1)',
  },
  // The app's ring for keyboard focus would land on the text box inside the editor's own.
  '.cm-content:focus-visible': { outline: 'none' },
  '.cm-line': { padding: '0 11px' },
  // WebKit's own caret and selection: a drawn cursor layer cost every keystroke a measure and a
  // repaint of its own (a 1 MB post: 15 ms a key instead of 12).
  '.cm-content ::selection': {
    backgroundColor: 'var(--blue-dark)',
  },
  // See-through, over the editor's background; 6% keeps every token colour at 4.5:1 in both
  // palettes.
  '.cm-activeLine': { backgroundColor: 'color-mix(in srgb, var(--accent) 6%, transparent)' },
  '.cm-specialChar': { color: 'var(--red)' },
  '.cm-breakChar': {
    fontSize: '75%',
    verticalAlign: 'middle',
    border: '1px solid var(--red)',
    borderRadius: '2px',
    padding: '0 1px',
  },
  '.cm-searchMatch': {
    backgroundColor: 'var(--blue-dark)',
    outline: '1px solid var(--accent)',
  },
  '.cm-searchMatch.cm-searchMatch-selected': {
    backgroundColor: 'var(--bg3)',
    outline: '2px solid var(--accent)',
  },
  // Highlighted text inside a match takes the plain colour: the match background is not one the
  // token colours were checked against.
  '.cm-searchMatch, .cm-searchMatch *': { color: 'var(--text1)' },
  '.cm-panels': {
    backgroundColor: 'var(--bg1)',
    color: 'var(--text1)',
  },
  '.cm-panels.cm-panels-top': { borderBottom: '1px solid var(--border)' },
  '.cm-panels.cm-panels-bottom': { borderTop: '1px solid var(--border)' },
  // The app styles every input as a full-width field; the panel's are inline.
  '.cm-textfield': {
    width: 'auto',
    color: 'var(--text1)',
    backgroundColor: 'var(--bg0)',
    border: '1px solid var(--border)',
    borderRadius: '4px',
    padding: '2px 6px',
    fontSize: '12px',
  },
  '.cm-textfield:focus': { borderColor: 'var(--blue)', backgroundColor: 'var(--bg0)' },
  '.cm-panel.cm-search input[type=checkbox]': {
    width: 'auto',
    padding: '0',
    margin: '0 4px 0 0',
    verticalAlign: 'middle',
    accentColor: 'var(--accent)',
  },
  '.cm-button': {
    color: 'var(--text1)',
    backgroundColor: 'var(--bg2)',
    backgroundImage: 'none',
    border: '1px solid var(--border)',
    borderRadius: '4px',
    padding: '2px 8px',
    fontSize: '12px',
  },
  '.cm-button:hover': { borderColor: 'var(--blue)' },
  '.cm-button:active': { backgroundColor: 'var(--bg3)', backgroundImage: 'none' },
  '.cm-panel.cm-search label': { fontSize: '12px' },
  '.cm-asked': { backgroundColor: 'var(--blue-dark)' },
  '.cm-ask-bar': { display: 'flex', justifyContent: 'flex-end', padding: '3px 8px' },
  '.cm-panel.cm-search [name=close]': { color: 'var(--text2)' },
  '.cm-yaml-number, .cm-yaml-atom': { color: 'var(--red)' },
});

// A "\r" or "\n" that is not the document's line break stays in its line, shown by name: the
// control pictures are missing from many monospace fonts.
function renderBreakChar(code, description) {
  if (code !== 10 && code !== 13) return null;
  const span = document.createElement('span');
  span.className = 'cm-specialChar cm-breakChar';
  span.textContent = code === 13 ? 'CR' : 'LF';
  span.title = description;
  span.setAttribute('aria-label', description);
  return span;
}

// Pasted and dropped text takes the document's line breaks.
function normaliseBreaks(text, state) {
  return /[\r\n]/.test(text) ? text.replace(/\r\n?|\n/g, state.lineBreak) : text;
}

// Markdown's incremental parse still costs time in proportion to the blocks in the document
// (the tree is rebalanced whole), and every change pays up to CodeMirror's 20 ms parse budget
// once that time exceeds it. Past LARGE file units a document is edited as plain text, and it
// gets its syntax back below SMALL, so an edit at the edge does not flip it each time.
const LARGE = 128 * 1024;
const SMALL = 96 * 1024;
const language = new Compartment();

function languageFor(length) {
  return length > LARGE ? [] : markdownSupport;
}

const languageBySize = EditorState.transactionExtender.of((tr) => {
  if (!tr.docChanged) return null;
  const length = fileLength(tr.newDoc, tr.startState.lineBreak);
  const rich = language.get(tr.startState) === markdownSupport;
  if (rich && length > LARGE) return { effects: language.reconfigure([]) };
  if (!rich && length < SMALL) return { effects: language.reconfigure(markdownSupport) };
  return null;
});

// A caret scrolled to the end of a line of tens of thousands of characters can land outside the
// view, right after a stretch of the line left undrawn: the line's height was an estimate until
// its drawn part was measured. The first key then scrolled, drew that stretch and laid it out
// (60 to 80 ms on a 200 KB table row). Once the heights are known, a second scroll settles it.
const rescroll = Annotation.define();

function caretInView(view) {
  const head = view.state.selection.main.head;
  const caret = view.coordsAtPos(head);
  const box = view.scrollDOM.getBoundingClientRect();
  return caret !== null && caret.bottom > box.top && caret.top < box.bottom;
}

const settleScroll = EditorView.updateListener.of((update) => {
  const scrolled = update.transactions.some(
    (tr) => tr.scrollIntoView && !tr.docChanged && !tr.annotation(rescroll));
  if (!scrolled) return;
  const { view } = update;
  const state = view.state;
  // CodeMirror measures and scrolls in the frame it asked for, before this one.
  requestAnimationFrame(() => {
    if (view.state !== state || caretInView(view)) return;
    view.dispatch({
      effects: EditorView.scrollIntoView(state.selection.main.head),
      annotations: rescroll.of(true),
    });
  });
});

// Shared by every document's state. Ctrl+S, Ctrl+R and Ctrl+, stay unbound: the app's.
const editing = [
  highlightSpecialChars({ render: renderBreakChar }),
  history(),
  highlightActiveLine(),
  EditorView.lineWrapping,
  languageBySize,
  syntaxHighlighting(highlightStyle),
  search({ top: true }),
  keymap.of([...searchKeymap, ...historyKeymap, ...defaultKeymap]),
  EditorView.clipboardInputFilter.of(normaliseBreaks),
  settleScroll,
  theme,
];

// The host fills its container; the editor's scroller scrolls inside it.
function mountHostStyle() {
  const style = document.createElement('style');
  style.textContent =
    'quill-editor{display:flex;flex-direction:column;height:100%;min-height:0;overflow:hidden}';
  (document.head ?? document.documentElement).append(style);
}

class QuillEditor extends HTMLElement {
  static get observedAttributes() {
    return ['data-label', 'data-keyshortcuts', 'data-doc', 'data-proposal', 'data-replace'];
  }

  constructor() {
    super();
    this._attributes = new Compartment();
    this._reporter = EditorView.updateListener.of((update) => this._record(update));
    this._doc = null;
    this._stash = new Map();
    this._switching = false;
    this._nextDoc = null;
    this._pending = null;
    this._frame = 0;
    // The range last asked about (Ctrl+J), followed through every change until it is answered.
    this._asked = null;
    this._asks = 0;
    this._askKeys = [
      Prec.high(keymap.of([{ key: 'Mod-j', run: () => { this.ask(); return true; } }])),
      showPanel.of(() => ({ dom: this._askBar(), top: false })),
      askedField,
    ];
    this._view = new EditorView({ state: this._createState('') });
    // The events of the text box and the search fields are the editor's own: the host reports
    // edits with its own input event.
    for (const type of ['input', 'change']) {
      this._view.dom.addEventListener(type, (event) => event.stopPropagation());
    }
  }

  connectedCallback() {
    if (this._view.dom.parentNode !== this) this.append(this._view.dom);
    this._view.requestMeasure();
  }

  attributeChangedCallback(name, _old, value) {
    if (name === 'data-doc') this._docChanged(value);
    else if (name === 'data-proposal') this._propose(value);
    else if (name === 'data-replace') { if (value !== null) this._answer(value); }
    else this._syncAttributes();
  }

  // Under the text, the button that asks as Ctrl+J does.
  _askBar() {
    const bar = document.createElement('div');
    bar.className = 'cm-ask-bar';
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'cm-button cm-ask-button';
    button.textContent = 'Ask…';
    button.title = 'Ask the LLM about the selection (Ctrl+J)';
    button.setAttribute('aria-keyshortcuts', 'Control+J');
    // The click must not take the selection away with the focus.
    button.addEventListener('mousedown', (event) => event.preventDefault());
    button.addEventListener('click', () => this.ask());
    bar.append(button);
    return bar;
  }

  // Reports the selection, or the paragraph at the caret, as an "ask" event and follows it.
  ask() {
    const { state } = this._view;
    let { from, to } = state.selection.main;
    if (from === to) [from, to] = paragraphAt(state.doc, from);
    // The edits before it reach the app first, so its offsets hold on the text the app has.
    this.flush();
    this._asked = { id: ++this._asks, from, to };
    this._view.dispatch({ effects: markAsked.of({ from, to }) });
    this.dispatchEvent(new CustomEvent('ask', { bubbles: true, detail: this._askDetail() }));
  }

  _askDetail() {
    const { state } = this._view;
    const { id, from, to } = this._asked;
    const sep = state.lineBreak;
    return { doc: this._doc ?? '', id, from: fileOffset(state.doc, from, sep),
             to: fileOffset(state.doc, to, sep), text: state.sliceDoc(from, to) };
  }

  // The app's answer to an ask, {"id", "text"}: the text replaces the range as the user's own
  // edit, one undo step; without a text the ask is let go.
  _answer(json) {
    let answer;
    try { answer = JSON.parse(json); } catch { return; }
    const asked = this._asked;
    if (asked === null || answer?.id !== asked.id) return;
    const view = this._view;
    this._asked = null;
    if (typeof answer.text !== 'string') {
      view.dispatch({ effects: markAsked.of(null) });
      view.focus();
      return;
    }
    view.dispatch(answerChange(view.state, asked, normaliseBreaks(answer.text, view.state)));
    view.focus();
  }

  _followAsked(update) {
    for (const tr of update.transactions) {
      if (this._asked === null) return;
      if (!tr.docChanged) continue;
      const before = this._asked;
      this._asked = followRange(before, tr.changes);
      if (this._asked === null) {
        const detail = { doc: this._doc ?? '', id: before.id, from: 0, to: 0, text: '' };
        // Out of the update: the runtime's report takes the pending edits first.
        queueMicrotask(() => this.dispatchEvent(new CustomEvent('askdrop', { bubbles: true, detail })));
      }
    }
  }

  get value() {
    return fileText(this._view.state);
  }

  set value(text) {
    text = String(text);
    if (this._switching) {
      this._finishSwitch(text);
      return;
    }
    this.flush();
    // Whoever writes knows the whole text now: edits it never took are void.
    this._pending = null;
    this._write(text);
  }

  get hasPendingChanges() {
    return this._pending !== null;
  }

  takeChanges() {
    const changes = this._pending;
    this._pending = null;
    this._cancelFrame();
    return changes;
  }

  flush() {
    if (this._pending === null) return;
    this._cancelFrame();
    this.dispatchEvent(new Event('input', { bubbles: true }));
  }

  focus() {
    this._view.focus();
  }

  // Types `text` over the main selection as one change the user made, as a key would, reported
  // as the usual splices: for keys that reach the page after the focus has left the editor.
  insertAtCaret(text) {
    const view = this._view;
    if (view.state.readOnly) return;
    view.dispatch(view.state.replaceSelection(String(text)),
      { userEvent: 'input.type', scrollIntoView: true });
  }

  // The main selection as [from, to] offsets of the file text (what `value` returns), and a way
  // to set it: for the window tests and benchmarks, which drive the editor as a user would.
  get selection() {
    const { state } = this._view;
    const { from, to } = state.selection.main;
    return [fileOffset(state.doc, from, state.lineBreak), fileOffset(state.doc, to, state.lineBreak)];
  }

  select(from, to = from) {
    const { state } = this._view;
    const anchor = docPos(state.doc, from, state.lineBreak);
    const head = docPos(state.doc, to, state.lineBreak);
    this._view.dispatch({ selection: { anchor, head }, scrollIntoView: true });
  }

  _contentAttributes() {
    // The tabindex only says aloud what contenteditable already is: the scroller around the text
    // holds a focusable element, so the keyboard reaches all of it.
    const attrs = { spellcheck: 'false', autocorrect: 'off', autocapitalize: 'off', tabindex: '0' };
    const label = this.getAttribute('data-label');
    if (label !== null) attrs['aria-label'] = label;
    const keys = this.getAttribute('data-keyshortcuts');
    if (keys !== null) attrs['aria-keyshortcuts'] = keys;
    return EditorView.contentAttributes.of(attrs);
  }

  _createState(text, selection) {
    return createFileState(text, [
      this._attributes.of(this._contentAttributes()),
      language.of(languageFor(text.length)),
      this._askKeys,
      editing,
      this._reporter,
    ], selection);
  }

  _syncAttributes() {
    this._view.dispatch({ effects: this._attributes.reconfigure(this._contentAttributes()) });
  }

  _record(update) {
    for (const tr of update.transactions) {
      if (!tr.docChanged || tr.annotation(programWrite)) continue;
      const sep = tr.startState.lineBreak;
      if (this._pending === null) this._pending = { doc: this._doc, splices: [], length: 0 };
      for (const splice of changeSplices(tr.changes, tr.startState.doc, sep)) {
        this._pending.splices.push(splice);
      }
      this._pending.length = fileLength(tr.state.doc, sep);
    }
    if (this._asked !== null && update.docChanged) this._followAsked(update);
    if (this._pending !== null && this._frame === 0) {
      this._frame = requestAnimationFrame(() => {
        this._frame = 0;
        if (this._pending !== null) this.dispatchEvent(new Event('input', { bubbles: true }));
      });
    }
  }

  _cancelFrame() {
    if (this._frame !== 0) cancelAnimationFrame(this._frame);
    this._frame = 0;
  }

  // A text the program proposes (a translation's update): put in place as the smallest change,
  // one step of the undo history of its own, and reported as the user's edits are.
  _propose(text) {
    if (!text || this._switching) return;
    const view = this._view;
    const { state } = view;
    const old = fileText(state);
    const sep = state.lineBreak;
    if (old === text || separatorOf(text) !== sep) return;
    const change = diffText(old, text);
    view.dispatch({
      changes: { from: docPos(state.doc, change.from, sep), to: docPos(state.doc, change.to, sep),
                 insert: change.insert },
      annotations: [isolateHistory.of('full'), Transaction.userEvent.of('input.proposal')],
    });
  }

  // Puts a program-written text in place as the smallest change, outside the undo history.
  _write(text) {
    const view = this._view;
    const state = view.state;
    const old = fileText(state);
    if (old === text) return;
    const sep = state.lineBreak;
    if (separatorOf(text) === sep) {
      const change = diffText(old, text);
      view.dispatch({
        changes: { from: docPos(state.doc, change.from, sep), to: docPos(state.doc, change.to, sep),
                   insert: change.insert },
        annotations: [programWrite.of(true), Transaction.addToHistory.of(false)],
      });
      return;
    }
    // A state's line separator is fixed: a new one needs a new state. The selection follows
    // what changed apart from the line breaks, so a caret keeps its line and column.
    const doc = fileDoc(text);
    const moved = diffText(state.doc.toString(), doc.toString());
    const map = (pos) => Math.min(mapOffset(moved, pos), doc.length);
    const selection = EditorSelection.create(
      state.selection.ranges.map((r) => EditorSelection.range(map(r.anchor), map(r.head))),
      state.selection.mainIndex);
    const snapshot = view.scrollSnapshot();
    this._asked = null;
    view.setState(this._createState(text, selection));
    view.dispatch({ effects: snapshot });
  }

  _docChanged(key) {
    if (this._switching) {
      this._nextDoc = key;
      return;
    }
    if (key === this._doc) return;
    // The edits made so far go out under the key they were made on.
    this.flush();
    this._pending = null;
    if (this._asked !== null) this._view.dispatch({ effects: markAsked.of(null) });
    this._asked = null;
    if (this._doc !== null) this._stashCurrent();
    this._switching = true;
    this._nextDoc = key;
    // The runtime writes the value, if it does, in the same task as the attribute.
    queueMicrotask(() => {
      if (this._switching) this._finishSwitch(undefined);
    });
  }

  _stashCurrent() {
    const view = this._view;
    this._stash.delete(this._doc);
    this._stash.set(this._doc, {
      state: view.state,
      scrollTop: view.scrollDOM.scrollTop,
      snapshot: view.scrollSnapshot(),
    });
    while (this._stash.size > STASH_LIMIT) this._stash.delete(this._stash.keys().next().value);
  }

  _finishSwitch(text) {
    this._switching = false;
    this._doc = this._nextDoc;
    const view = this._view;
    const kept = this._doc === null ? undefined : this._stash.get(this._doc);
    if (kept !== undefined) {
      this._stash.delete(this._doc);
      view.setState(kept.state);
      this._syncAttributes();
      view.scrollDOM.scrollTop = kept.scrollTop;
      // Line heights are measured again after setState; the snapshot re-anchors the same line.
      view.dispatch({ effects: kept.snapshot });
      if (text !== undefined) this._write(text);
      return;
    }
    view.setState(this._createState(text ?? this.value));
    view.scrollDOM.scrollTop = 0;
  }
}

if (customElements.get('quill-editor') === undefined) {
  mountHostStyle();
  customElements.define('quill-editor', QuillEditor);
}
