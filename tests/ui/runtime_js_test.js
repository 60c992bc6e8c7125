// Runs the page runtime against a small fake DOM: node runtime_js_test.js <path of runtime.js>
'use strict';

const assert = require('node:assert');
const fs = require('node:fs');
const test = require('node:test');
const vm = require('node:vm');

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
  removeAttribute(name) { this.attributes.delete(name); }
  set innerHTML(html) {
    for (const c of this.childNodes) c.parentNode = null;
    this.childNodes = [];
    this.html = html;
  }
  addEventListener(type, fn) { this.listeners.push({ type, fn }); }
  // Bubbles like the DOM: target first, then its ancestors, until stopPropagation.
  fire(type) {
    const event = { type, target: this, stopped: false, stopPropagation() { this.stopped = true; } };
    for (let n = this; n !== null && !event.stopped; n = n.parentNode) {
      event.currentTarget = n;
      for (const l of n.listeners) if (l.type === type) l.fn(event);
    }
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
    createElement: (tag) => new FakeNode(tag.toUpperCase()),
    createTextNode: (data) => new FakeNode(undefined, data),
  };
  const window = {
    webkit: { messageHandlers: { quill: { postMessage: (m) => posted.push(JSON.parse(m)) } } },
  };
  vm.runInNewContext(fs.readFileSync(process.argv[2], 'utf8'), { window, document });
  return { body, posted, apply: window.__quill.apply };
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
    ['element', 1, 'div'], ['listen', 1, 'click'],
    ['element', 2, 'button'], ['listen', 2, 'click'], ['insert', 1, 2, null],
    ['element', 3, 'span'], ['insert', 2, 3, null],
    ['element', 4, 'input'], ['listen', 4, 'input'], ['insert', 1, 4, null],
    ['insert', 0, 1, null],
  ]);
  const [button, input] = body.firstChild.childNodes;
  button.firstChild.fire('click');
  assert.deepEqual(posted, [{ node: 2, type: 'click' }]);

  input.value = 'typed';
  input.fire('input');
  input.fire('click');
  assert.deepEqual(posted.slice(1), [
    { node: 4, type: 'input', value: 'typed' },
    { node: 1, type: 'click' },
  ]);

  apply([['set_value', 4, 'set'], ['set_disabled', 2, true]]);
  assert.equal(input.value, 'set');
  assert.equal(button.disabled, true);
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
  assert.equal(body.childNodes[1].html, '<h1>T</h1>');
  assert.throws(() => apply([['set_attribute', 5, 'class', 'c']]), /no node 5/);
});

test('an unknown edit is an error, not skipped', () => {
  const { apply } = page();
  assert.throws(() => apply([['eval', 'alert(1)']]), /unknown edit eval/);
  assert.throws(() => apply([['constructor', 1]]), /unknown edit constructor/);
});
