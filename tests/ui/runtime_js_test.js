// Runs the page runtime against a small fake DOM: node runtime_js_test.js <path of runtime.js>
'use strict';

const assert = require('node:assert');
const fs = require('node:fs');
const test = require('node:test');
const vm = require('node:vm');

// An event made in the page; `fire` makes the ones the browser sends (a test sets isTrusted).
class FakeEvent {
  constructor(type, init = {}) {
    this.type = type;
    this.bubbles = !!init.bubbles;
    this.isTrusted = false;
    this.stopped = false;
    this.stoppedNow = false;
    this.defaultPrevented = false;
    for (const [name, value] of Object.entries(init)) if (!(name in this)) this[name] = value;
  }
  stopPropagation() { this.stopped = true; }
  stopImmediatePropagation() { this.stopped = this.stoppedNow = true; }
  preventDefault() { this.defaultPrevented = true; }
}

class FakeNode {
  constructor(tagName, data) {
    this.tagName = tagName; // undefined for a text node
    this.data = data;
    this.childNodes = [];
    this.parentNode = null;
    this.attributes = new Map();
    this.listeners = [];
    this.value = '';
    this.disabled = false;
    this.html = null;
  }
  get firstChild() { return this.childNodes[0] ?? null; }
  get nextSibling() {
    if (!this.parentNode) return null;
    const siblings = this.parentNode.childNodes;
    return siblings[siblings.indexOf(this) + 1] ?? null;
  }
  insertBefore(child, before) {
    if (child.parentNode) child.remove();
    const at = before === null ? this.childNodes.length : this.childNodes.indexOf(before);
    if (at < 0) throw new Error('insertBefore: not a child');
    this.childNodes.splice(at, 0, child);
    child.parentNode = this;
    return child;
  }
  remove() {
    if (!this.parentNode) return;
    const siblings = this.parentNode.childNodes;
    siblings.splice(siblings.indexOf(this), 1);
    this.parentNode = null;
  }
  setAttribute(name, value) { this.attributes.set(name, String(value)); }
  hasAttribute(name) { return this.attributes.has(name); }
  get root() {
    let root = this;
    while (root.parentNode) root = root.parentNode;
    return root;
  }
  get isConnected() { return !!this.root.ownerDocument; }
  focus() { this.root.ownerDocument.activeElement = this; }
  // A template holds its markup as one text node: the fake DOM parses no HTML.
  get content() { return this; }
  removeAttribute(name) { this.attributes.delete(name); }
  getAttribute(name) { return this.attributes.get(name) ?? null; }
  set innerHTML(html) {
    for (const c of this.childNodes) c.parentNode = null;
    this.childNodes = [];
    this.html = html;
    if (this.tagName === 'TEMPLATE') this.insertBefore(new FakeNode(undefined, html), null);
  }
  addEventListener(type, fn) { this.listeners.push({ type, fn }); }
  removeEventListener(type, fn) {
    this.listeners = this.listeners.filter((l) => l.type !== type || l.fn !== fn);
  }
  contains(other) {
    for (let n = other; n !== null; n = n.parentNode) if (n === this) return true;
    return false;
  }
  // Enough selectors for the runtime: 'a[href]' and '[attribute]'.
  matches(selector) {
    if (selector === 'a[href]') return this.tagName === 'A' && this.attributes.has('href');
    const attribute = /^\[([a-z-]+)\]$/.exec(selector);
    return attribute !== null && this.attributes.has(attribute[1]);
  }
  closest(selector) {
    for (let n = this; n !== null; n = n.parentNode) if (n.tagName && n.matches(selector)) return n;
    return null;
  }
  querySelectorAll(selector) {
    const found = [];
    const walk = (n) => {
      for (const c of n.childNodes) {
        if (c.tagName && c.matches(selector)) found.push(c);
        walk(c);
      }
    };
    walk(this);
    return found;
  }
  // Boxes come from `top` and `height`, set by a test.
  getBoundingClientRect() { return { top: this.top ?? 0, bottom: (this.top ?? 0) + (this.height ?? 0), height: this.height ?? 0 }; }
  dispatchEvent(event) {
    return !this.deliver(event).defaultPrevented;
  }
  setRangeText(text, start, end, mode) {
    assert.equal(mode, 'end');
    this.value = this.value.slice(0, start) + text + this.value.slice(end);
    this.setSelectionRange(start + text.length, start + text.length, 'none');
  }
  setSelectionRange(start, end, direction) {
    this.selectionStart = start;
    this.selectionEnd = end;
    this.selectionDirection = direction;
  }
  // Bubbles like the DOM (unless `bubbles` is false): target first, then its ancestors, until
  // stopPropagation. Returns the event.
  fire(type, init = {}) {
    return this.deliver(Object.assign(new FakeEvent(type, { bubbles: true }), init));
  }
  deliver(event) {
    event.target = this;
    const doc = this.root.ownerDocument;
    const run = (listeners) => {
      for (const l of [...listeners]) {
        if (l.type === event.type && !event.stoppedNow) l.fn(event);
      }
    };
    if (doc) { // capturing listeners of the document come first
      event.currentTarget = doc;
      run(doc.capturing);
    }
    for (let n = this; n !== null && !event.stopped; n = event.bubbles ? n.parentNode : null) {
      event.currentTarget = n;
      run(n.listeners);
    }
    return event;
  }
  get text() {
    return this.tagName === undefined ? this.data : this.childNodes.map((c) => c.text).join('');
  }
}

function page() {
  const body = new FakeNode('BODY');
  const posted = [];
  const document = {
    body,
    activeElement: null,
    createElement: (tag) => new FakeNode(tag.toUpperCase()),
    createTextNode: (data) => new FakeNode(undefined, data),
    capturing: [],
    addEventListener(type, fn, capture) {
      assert.equal(capture, true, 'the runtime listens on the document only to capture');
      this.capturing.push({ type, fn });
    },
    removeEventListener(type, fn, capture) {
      assert.equal(capture, true);
      this.capturing = this.capturing.filter((l) => l.type !== type || l.fn !== fn);
    },
  };
  body.ownerDocument = document;
  const window = {
    webkit: { messageHandlers: { quill: { postMessage: (m) => posted.push(JSON.parse(m)) } } },
  };
  // The page's one ResizeObserver; a test calls `resized` with the elements whose size changed.
  const observers = [];
  class ResizeObserver {
    constructor(callback) {
      this.callback = callback;
      this.observed = new Set();
      observers.push(this);
    }
    observe(n) { this.observed.add(n); }
    unobserve(n) { this.observed.delete(n); }
  }
  const resized = (...elements) => {
    for (const o of observers) {
      const entries = elements.filter((n) => o.observed.has(n)).map((target) => ({ target }));
      if (entries.length) o.callback(entries);
    }
  };
  class CustomEvent extends FakeEvent {}
  // Frames and timers run when a test says: `frame` runs the frame's callbacks, then the timers.
  const frames = [];
  const timers = new Map();
  let timerIds = 0;
  const requestAnimationFrame = (fn) => frames.push(fn);
  const setTimeout = (fn) => {
    timers.set(++timerIds, fn);
    return timerIds;
  };
  const clearTimeout = (id) => timers.delete(id);
  const frame = () => {
    for (const fn of frames.splice(0)) fn();
    const due = [...timers.values()];
    timers.clear();
    for (const fn of due) fn();
  };
  vm.runInNewContext(fs.readFileSync(process.argv[2], 'utf8'),
    { window, document, ResizeObserver, CustomEvent, KeyboardEvent: FakeEvent, InputEvent: FakeEvent,
      requestAnimationFrame, setTimeout, clearTimeout });
  return { body, posted, document, resized, frame, apply: window.__quill.apply };
}

test('a batch builds the tree under body, as JSON text or as an array', () => {
  const { body, apply } = page();
  apply(JSON.stringify([
    ['element', 1, 'div'], ['set_attribute', 1, 'class', 'panel'],
    ['text', 2, 'b'], ['insert', 1, 2, null],
    ['text', 3, 'a'], ['insert', 1, 3, 2],
    ['insert', 0, 1, null],
  ]));
  const div = body.firstChild;
  assert.equal(div.tagName, 'DIV');
  assert.equal(div.attributes.get('class'), 'panel');
  assert.equal(div.text, 'ab');

  apply([['set_text', 3, 'z'], ['remove_attribute', 1, 'class'], ['insert', 1, 3, null]]);
  assert.equal(div.text, 'bz');
  assert.equal(div.attributes.has('class'), false);
});

test('only the innermost listener reports, with the value of a field', () => {
  const { body, posted, apply } = page();
  apply([
    ['element', 1, 'div'], ['listen', 1, 'click', false, []],
    ['element', 2, 'button'], ['listen', 2, 'click', false, []], ['insert', 1, 2, null],
    ['element', 3, 'span'], ['insert', 2, 3, null],
    ['element', 4, 'input'], ['listen', 4, 'input', false, []], ['insert', 1, 4, null],
    ['insert', 0, 1, null],
  ]);
  const [button, input] = body.firstChild.childNodes;
  button.firstChild.fire('click');
  assert.deepEqual(posted, [{ node: 2, type: 'click' }]);

  input.value = 'typed';
  input.fire('input');
  input.fire('click');
  assert.deepEqual(posted.slice(1), [
    { node: 4, type: 'input', version: 0, value: 'typed' },
    { node: 1, type: 'click' },
  ]);

  apply([['set_value', 4, 'set', 1], ['set_disabled', 2, true]]);
  assert.equal(input.value, 'set');
  assert.equal(button.disabled, true);
});

test('a value version is applied once, and a focused field keeps its caret', () => {
  const { body, posted, document, apply } = page();
  apply([['element', 1, 'textarea'], ['listen', 1, 'input', false, []], ['insert', 0, 1, null],
    ['set_value', 1, 'hello world', 3]]);
  const area = body.firstChild;
  area.value = 'hello world!'; // typed after version 3
  apply([['set_value', 1, 'hello world', 3]]); // sent again
  assert.equal(area.value, 'hello world!', 'a re-sent version undid typing');
  area.fire('input');
  assert.equal(posted.at(-1).version, 3);

  document.activeElement = area;
  area.setSelectionRange(2, 5, 'backward');
  apply([['set_value', 1, 'abc', 4]]);
  assert.deepEqual([area.value, area.selectionStart, area.selectionEnd, area.selectionDirection],
    ['abc', 2, 3, 'backward']);
  apply([['set_value', 1, 'older', 2]]);
  assert.equal(area.value, 'abc', 'an older version was applied');
});

test('large fields report splices in UTF-8 bytes of the text C++ knows', () => {
  const { body, posted, apply } = page();
  const long = 'é'.repeat(600) + '𝕏' + 'a'.repeat(600); // over the threshold
  apply([['element', 1, 'textarea'], ['listen', 1, 'input', false, []], ['insert', 0, 1, null],
    ['set_value', 1, long, 1]]);
  const area = body.firstChild;
  const utf8 = (s) => Buffer.byteLength(s, 'utf8');
  // Apply each splice to a byte copy, as C++ does, and compare with the field.
  let bytes = Buffer.from(long, 'utf8');
  const edits = [
    (v) => v.slice(0, 600) + 'Zß' + v.slice(600),  // insert before the astral character
    (v) => v.replace('𝕏', '𝕐'),                     // same high surrogate, another low one
    (v) => v.slice(0, 602) + v.slice(604),          // remove it (its two code units)
    (v) => v + '✓',                                  // append
    (v) => 'start ' + v,                             // prepend
    (v) => v.slice(0, 10) + v.slice(200),            // cut a run
  ];
  for (const edit of edits) {
    area.value = edit(area.value);
    area.fire('input');
    const m = posted.at(-1);
    assert.equal(m.value, undefined, 'a long text travelled whole');
    const [at, removed, inserted] = m.splice;
    bytes = Buffer.concat([bytes.subarray(0, at), Buffer.from(inserted, 'utf8'),
      bytes.subarray(at + removed)]);
    assert.equal(m.length, utf8(area.value));
    assert.equal(bytes.toString('utf8'), area.value);
    assert.ok(utf8(inserted) < 16, `splice carries ${utf8(inserted)} bytes`);
  }
});

test('key, checked and link details; preventDefault and key filters as the listener says', () => {
  const { body, posted, apply } = page();
  apply([
    ['element', 1, 'textarea'], ['listen', 1, 'keydown', true, ['Escape']], ['insert', 0, 1, null],
    ['element', 2, 'input'], ['set_attribute', 2, 'type', 'checkbox'],
    ['listen', 2, 'change', false, []], ['insert', 0, 2, null],
    ['element', 3, 'div'], ['listen', 3, 'click', true, []], ['insert', 0, 3, null],
    ['set_inner_html', 3, '<p><a href="https://example.com/x">x</a></p>'],
  ]);
  const [area, box, preview] = body.childNodes;
  assert.equal(area.fire('keydown', { key: 'a' }).defaultPrevented, false);
  assert.equal(posted.length, 0, 'a key outside the filter was reported');
  assert.equal(area.fire('keydown', { key: 'Escape', ctrlKey: true }).defaultPrevented, true);
  assert.deepEqual(posted.at(-1), { node: 1, type: 'keydown', key: 'Escape', ctrl: true });

  box.type = 'checkbox';
  box.checked = true;
  box.fire('change');
  assert.equal(posted.at(-1).checked, true);

  // innerHTML is not parsed by the fake DOM: build the link by hand inside the preview.
  const link = new box.constructor('A');
  link.setAttribute('href', 'https://example.com/x');
  preview.insertBefore(link, null);
  assert.equal(link.fire('click').defaultPrevented, true);
  assert.deepEqual(posted.at(-1), { node: 3, type: 'click', href: 'https://example.com/x' });

  // New options replace the listener instead of adding a second one.
  apply([['listen', 3, 'click', false, []]]);
  const before = posted.length;
  assert.equal(link.fire('click').defaultPrevented, false);
  assert.equal(posted.length, before + 1);

  // Events that do not bubble say so.
  apply([['listen', 1, 'focus', false, []]]);
  area.fire('focus', { bubbles: false });
  assert.equal(posted.at(-1).bubbles, false);
});

test('key filters with modifiers, and page-wide shortcuts heard wherever the focus is', () => {
  const { body, posted, document, apply } = page();
  // The runtime's own (focus regions) stay.
  const own = document.capturing.length;
  apply([
    ['element', 1, 'div'], ['insert', 0, 1, null],
    ['listen', 1, 'keydown', true, ['Ctrl+,', 'Ctrl+r', 'Ctrl+Shift+z', 'Escape'], true],
    ['element', 2, 'textarea'], ['insert', 1, 2, null],
    ['listen', 2, 'keydown', true, ['Ctrl+s', 'Ctrl+r']],
    ['element', 3, 'p'], ['insert', 0, 3, null],
  ]);
  const area = body.firstChild.firstChild;
  const outside = body.childNodes[1];
  // [key, modifiers, where, reported by node (null: nothing)]
  const cases = [
    [',', { ctrlKey: true }, outside, 1],
    [',', { ctrlKey: true }, body, 1],
    [',', {}, outside, null],
    [',', { ctrlKey: true, altKey: true }, outside, null],
    ['r', { ctrlKey: true }, outside, 1],
    ['R', { ctrlKey: true, shiftKey: true }, outside, 1],
    // Page-wide listeners come first, even inside an element that filters the same key.
    ['r', { ctrlKey: true }, area, 1],
    ['s', { ctrlKey: true }, area, 2],
    ['s', { ctrlKey: true }, outside, null],
    ['z', { ctrlKey: true }, outside, null],
    ['Z', { ctrlKey: true, shiftKey: true }, outside, 1],
    ['Escape', { shiftKey: true, metaKey: true }, outside, 1],
    ['r', {}, area, null],
  ];
  for (const [key, modifiers, where, reporter] of cases) {
    const before = posted.length;
    const event = where.fire('keydown', { key, ...modifiers });
    const label = `${JSON.stringify(modifiers)} ${key} on ${where.tagName}`;
    assert.equal(posted.length - before, reporter === null ? 0 : 1, label);
    assert.equal(event.defaultPrevented, reporter !== null, label);
    if (reporter !== null) assert.equal(posted.at(-1).node, reporter, label);
  }

  // Replaced, then removed with its node: the document keeps no listener of it.
  apply([['listen', 1, 'keydown', false, ['Ctrl+,'], true]]);
  assert.equal(document.capturing.length, own + 1);
  apply([['remove', 1]]);
  assert.equal(document.capturing.length, own);
});

test('removed and markup-replaced nodes are forgotten', () => {
  const { body, apply } = page();
  apply([
    ['element', 1, 'div'], ['element', 2, 'p'], ['insert', 1, 2, null],
    ['text', 3, 'x'], ['insert', 2, 3, null], ['insert', 0, 1, null],
    ['element', 4, 'article'], ['element', 5, 'b'], ['insert', 4, 5, null], ['insert', 0, 4, null],
  ]);
  apply([['remove', 2]]);
  assert.equal(body.firstChild.childNodes.length, 0);
  assert.throws(() => apply([['set_text', 3, 'y']]), /no node 3/);

  apply([['set_inner_html', 4, '<h1>T</h1>']]);
  assert.equal(body.childNodes[1].text, '<h1>T</h1>');
  assert.throws(() => apply([['set_attribute', 5, 'class', 'c']]), /no node 5/);
});

test('a long markup is put in place after the frame that follows its batch, unless replaced', () => {
  const { body, apply, frame } = page();
  apply([['element', 4, 'article'], ['insert', 0, 4, null]]);
  const article = body.firstChild;
  const long = `<p>${'x'.repeat(300 * 1024)}</p>`;
  apply([['set_inner_html', 4, long]]);
  assert.equal(article.childNodes.length, 0, 'not in its batch');
  frame();
  assert.equal(article.childNodes.length, 0, 'nor at the first frame, which shows the batch');
  frame();
  assert.equal(article.text, long);

  // A splice while it waits is in the markup it puts in place.
  apply([['set_inner_html', 4, `${long}<p>a</p>`]]);
  apply([['splice_inner_html', 4, long.length + 3, 1, 'b']]);
  frame();
  frame();
  assert.equal(article.text, `${long}<p>b</p>`);

  // A short markup that comes while a long one waits stands.
  apply([['set_inner_html', 4, `${long}<p>c</p>`]]);
  apply([['set_inner_html', 4, '<h1>T</h1>']]);
  assert.equal(article.text, '<h1>T</h1>');
  frame();
  frame();
  assert.equal(article.text, '<h1>T</h1>');
});

test('a control that replaces the focused one takes the focus; a new scroll key starts at the top',
  () => {
    const { body, document, apply } = page();
    apply([
      ['element', 1, 'div'], ['insert', 0, 1, null],
      ['element', 2, 'button'], ['set_attribute', 2, 'data-focus-heir', ''], ['insert', 1, 2, null],
    ]);
    const generate = body.firstChild.firstChild;
    generate.focus();
    apply([
      ['remove', 2],
      ['element', 3, 'button'], ['set_attribute', 3, 'data-focus-heir', ''], ['insert', 1, 3, null],
    ]);
    assert.equal(document.activeElement, body.firstChild.firstChild, 'Stop took the focus');
    // A batch that creates no heir leaves a lost focus alone.
    apply([['remove', 3], ['element', 4, 'button'], ['insert', 1, 4, null]]);
    assert.notEqual(document.activeElement, body.firstChild.firstChild);

    const panel = body.firstChild;
    panel.scrollTop = 300;
    apply([['set_attribute', 1, 'data-scroll-key', 'fr/queue/a.md']]);
    assert.equal(panel.scrollTop, 0);
  });

test('an unknown edit is an error, not skipped', () => {
  const { apply } = page();
  assert.throws(() => apply([['eval', 'alert(1)']]), /unknown edit eval/);
  assert.throws(() => apply([['constructor', 1]]), /unknown edit constructor/);
});

test('a windowed container reports its view and the sizes of its rows once they change', () => {
  const { body, posted, resized, apply } = page();
  apply([
    ['element', 1, 'div'], ['set_attribute', 1, 'data-window', ''],
    ['listen', 1, 'viewport', false, []],
    ['element', 2, 'div'], ['set_attribute', 2, 'data-size-key', 'row-q:fr/a.md'],
    ['insert', 1, 2, null],
    ['element', 3, 'div'], ['insert', 1, 3, null], // not measured
    ['insert', 0, 1, null],
  ]);
  const [container] = body.childNodes;
  const [row, plain] = container.childNodes;
  container.scrollTop = 120;
  container.clientHeight = 400;
  row.height = 41.5;
  plain.height = 10;
  resized(row, plain);
  assert.deepEqual(posted, [{ node: 1, type: 'viewport', bubbles: false,
    viewport: { top: 120, height: 400, sizes: [['row-q:fr/a.md', 41.5]] } }]);

  // A scroll reports the view alone; a removed row is no longer measured.
  container.fire('scroll');
  assert.deepEqual(posted[1].viewport, { top: 120, height: 400, sizes: [] });
  apply([['remove', 2]]);
  resized(row);
  assert.equal(posted.length, 2);
});

test('a new focus token takes the focus once, even when its element is made again', () => {
  const { document, apply } = page();
  apply([
    ['element', 1, 'button'], ['set_attribute', 1, 'data-focus', 't1'], ['insert', 0, 1, null],
    ['element', 2, 'input'], ['insert', 0, 2, null],
  ]);
  assert.equal(document.activeElement?.tagName, 'BUTTON');
  document.activeElement = null;
  apply([
    ['remove', 1],
    ['element', 3, 'button'], ['set_attribute', 3, 'data-focus', 't1'], ['insert', 0, 3, null],
  ]);
  assert.equal(document.activeElement, null);
  apply([['set_attribute', 2, 'data-focus', 't2']]);
  assert.equal(document.activeElement?.tagName, 'INPUT');
});

test('keys typed before a press that moved the focus go to the field they were typed in', () => {
  const { body, posted, document, apply } = page();
  apply([
    ['element', 1, 'input'], ['listen', 1, 'input', false, []],
    ['listen', 1, 'keydown', true, ['Escape']], ['insert', 0, 1, null],
    ['element', 2, 'textarea'], ['listen', 2, 'input', false, []],
    ['listen', 2, 'keydown', false, []], ['insert', 0, 2, null],
    ['element', 3, 'button'], ['insert', 0, 3, null],
  ]);
  const [title, summary, button] = body.childNodes;
  const key = (where, type, key, time, extra = {}) =>
    where.fire(type, { key, timeStamp: time, isTrusted: true, ...extra });
  // The press at 100 moves the focus from the title to the summary before the title's last keys
  // arrive; keys made after it stay where the focus is.
  title.value = 'abc';
  title.setSelectionRange(3, 3);
  document.activeElement = title;
  key(summary, 'mousedown', undefined, 100);
  document.activeElement = summary;
  const late = key(summary, 'keydown', 'd', 90);
  key(summary, 'keyup', 'd', 95);
  assert.equal(late.defaultPrevented, true);
  assert.deepEqual([title.value, summary.value], ['abcd', '']);
  assert.deepEqual(posted, [{ node: 1, type: 'input', version: 0, value: 'abcd' }],
    'the summary heard a key of the title');
  const inOrder = key(summary, 'keydown', 'e', 110);
  assert.equal(inOrder.defaultPrevented, false, 'a key made after the press was taken');
  assert.deepEqual(posted.at(-1), { node: 2, type: 'keydown', key: 'e' });
  // Caught up: a key made before that press, from a page-made event, is left alone.
  assert.equal(key(summary, 'keydown', 'f', 90).defaultPrevented, false);
  assert.equal(summary.fire('keydown', { key: 'g', timeStamp: 1 }).defaultPrevented, false);

  // [key, modifiers, title before (| the caret, [] the selection), after]
  const cases = [
    ['x', {}, 'ab|', 'abx|'],
    ['é', { shiftKey: true }, 'a|b', 'aé|b'],
    ['𝕏', {}, '|', '𝕏|'],
    [' ', {}, '[ab]', ' |'],
    ['Backspace', {}, 'a𝕏|', 'a|'],
    ['Backspace', {}, '|ab', '|ab'],
    ['Delete', {}, '|𝕏b', '|b'],
    ['Delete', {}, 'a[bc]d', 'a|d'],
    ['Enter', {}, 'ab|', 'ab|'],
    ['ArrowLeft', {}, 'ab|', 'ab|'],
    ['a', { ctrlKey: true }, 'ab|', 'ab|'],
    ['Escape', {}, 'ab|', 'ab|'],
  ];
  let time = 200;
  for (const [name, modifiers, before, after] of cases) {
    const caret = before.indexOf('|');
    title.value = before.replace(/[|[\]]/g, '');
    if (caret >= 0) title.setSelectionRange(caret, caret);
    else title.setSelectionRange(before.indexOf('['), before.indexOf(']') - 1);
    document.activeElement = title;
    key(button, 'mousedown', undefined, (time += 10));
    document.activeElement = button;
    const heard = posted.length;
    const event = key(button, 'keydown', name, time - 5, modifiers);
    const label = `${JSON.stringify(modifiers)} ${name} on "${before}"`;
    assert.equal(event.defaultPrevented, true, label);
    const shown = title.value.slice(0, title.selectionStart) + '|' + title.value.slice(title.selectionEnd);
    assert.equal(shown, after, label);
    const reports = posted.slice(heard).map((m) => m.type);
    assert.deepEqual(reports, name === 'Escape' ? ['keydown'] : after === before ? [] : ['input'], label);
  }

  // Two presses before the keys catch up: each key goes to the field focused when it was made.
  // Those made in the field that has the focus again are the browser's to type.
  title.value = '';
  summary.value = '';
  document.activeElement = title;
  key(summary, 'mousedown', undefined, 500);
  document.activeElement = summary;
  key(title, 'mousedown', undefined, 510);
  document.activeElement = title;
  const typed = [['x', 490], ['y', 505], ['z', 515]].map(([k, at]) =>
    key(title, 'keydown', k, at).defaultPrevented);
  assert.deepEqual(typed, [false, true, false]);
  assert.deepEqual([title.value, summary.value], ['', 'y']);

  // Nothing is typed into a field that has gone or cannot be changed.
  document.activeElement = summary;
  summary.disabled = true;
  key(button, 'mousedown', undefined, 600);
  document.activeElement = button;
  assert.equal(key(button, 'keydown', 'q', 590).defaultPrevented, false);
  assert.equal(summary.value, 'y');
});

test('keys from behind go back to the source editor; a button or a box keeps none', () => {
  const { body, posted, document, apply } = page();
  apply([
    ['element', 1, 'quill-editor'], ['insert', 0, 1, null],
    ['element', 2, 'button'], ['insert', 0, 2, null],
    ['element', 3, 'input'], ['set_attribute', 3, 'type', 'checkbox'], ['insert', 0, 3, null],
    ['element', 4, 'input'], ['listen', 4, 'input', false, []], ['insert', 0, 4, null],
  ]);
  const [editor, button, box, field] = body.childNodes;
  box.type = 'checkbox';
  // The editor's text box, as its bundle makes it, and the editor's way to type at its caret.
  const textBox = editor.insertBefore(new FakeNode('DIV'), null);
  textBox.isContentEditable = true;
  const inserted = [];
  editor.insertAtCaret = (text) => inserted.push(text);
  const heard = [];
  textBox.addEventListener('keydown', (event) => heard.push(event.key));

  const late = (from, at, key) => {
    document.activeElement = from;
    field.fire('mousedown', { timeStamp: at, isTrusted: true });
    document.activeElement = field;
    return field.fire('keydown', { key, timeStamp: at - 5, isTrusted: true });
  };
  // A character is typed at the editor's caret; Enter and Backspace are the editor's own keys,
  // heard by its text box.
  for (const [at, key] of [[100, 'a'], [110, '𝕏'], [120, 'Enter'], [130, 'Backspace']]) {
    assert.equal(late(textBox, at, key).defaultPrevented, true, key);
  }
  assert.deepEqual(inserted, ['a', '𝕏']);
  assert.deepEqual(heard, ['a', '𝕏', 'Enter', 'Backspace']);
  assert.equal(late(textBox, 140, 'b').defaultPrevented, true);
  assert.deepEqual([field.value, posted.filter((m) => m.type === 'input')], ['', []]);

  for (const [at, from] of [[200, button], [300, box]]) {
    const event = late(from, at, 'a');
    assert.equal(event.defaultPrevented, false, from.tagName);
  }
  assert.deepEqual(inserted, ['a', '𝕏', 'b']);
});
