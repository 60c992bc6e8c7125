// The page half of the UI runtime. C++ owns the tree; this file only applies its edit batches and
// reports DOM events back. Node 0 is <body>, the container the C++ root is mounted into.
//
// Entry point: window.__quill.apply(batch), batch being an array of edits (or its JSON text), each
// edit an array whose first item names the operation (see `ops`).
// Events go out through the script message handler "quill" as a JSON text {node, type, value}:
// `node` is the innermost node listening for that type on the event's path (C++ bubbles it further
// up itself), `value` the element's value for input, textarea and select.
//
// Nothing here evaluates code; markup is parsed only by set_inner_html (rendered Markdown).
'use strict';

(function () {
  const nodes = new Map([[0, document.body]]);
  const ids = new WeakMap([[document.body, 0]]);
  const VALUE_TAGS = new Set(['INPUT', 'TEXTAREA', 'SELECT']);

  function node(id) {
    const n = nodes.get(id);
    if (n === undefined) throw new Error(`quill: no node ${id}`);
    return n;
  }

  function remember(id, n) {
    nodes.set(id, n);
    ids.set(n, id);
  }

  // Drops the ids of `n` and everything below it.
  function forget(n) {
    const id = ids.get(n);
    if (id !== undefined) {
      nodes.delete(id);
      ids.delete(n);
    }
    for (let c = n.firstChild; c !== null; c = c.nextSibling) forget(c);
  }

  function report(id, type, element) {
    const message = { node: id, type };
    if (VALUE_TAGS.has(element.tagName)) message.value = element.value;
    window.webkit.messageHandlers.quill.postMessage(JSON.stringify(message));
  }

  const ops = {
    element(id, tag) { remember(id, document.createElement(tag)); },
    text(id, data) { remember(id, document.createTextNode(data)); },
    set_attribute(id, name, value) { node(id).setAttribute(name, value); },
    remove_attribute(id, name) { node(id).removeAttribute(name); },
    set_text(id, data) { node(id).data = data; },
    set_value(id, value) { node(id).value = value; },
    set_disabled(id, disabled) { node(id).disabled = disabled; },
    insert(parent, id, before) {
      node(parent).insertBefore(node(id), before === null ? null : node(before));
    },
    remove(id) {
      const n = node(id);
      n.remove();
      forget(n);
    },
    set_inner_html(id, html) {
      const n = node(id);
      for (let c = n.firstChild; c !== null; c = c.nextSibling) forget(c);
      n.innerHTML = html;
    },
    listen(id, type) {
      node(id).addEventListener(type, (event) => {
        // One report per event: the listeners of outer nodes are reached by C++'s bubbling.
        event.stopPropagation();
        report(id, type, event.currentTarget);
      });
    },
  };

  function apply(batch) {
    const edits = typeof batch === 'string' ? JSON.parse(batch) : batch;
    for (const [op, ...args] of edits) {
      if (!Object.hasOwn(ops, op)) throw new Error(`quill: unknown edit ${op}`);
      ops[op](...args);
    }
  }

  window.__quill = Object.freeze({ apply });
})();
