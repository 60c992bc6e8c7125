// The page half of the UI runtime. C++ owns the tree; this file only applies its edit batches and
// reports DOM events back. Node 0 is <body>, the container the C++ root is mounted into.
//
// Entry point: window.__quill.apply(batch), batch being an array of edits (or its JSON text), each
// edit an array whose first item names the operation (see `ops`).
// Events go out through the script message handler "quill" as a JSON text {node, type, ...}:
// `node` is the innermost node listening for that type on the event's path (C++ bubbles it further
// up itself). Fields' input and change events carry the version of the last value C++ wrote that
// the page applied, and the new text: whole when short, else as a splice of the last text C++
// knows of, in UTF-8 byte offsets, with the new length. A source editor (<quill-editor>, from
// editor.js) reports its own changes: splices in UTF-16 units and the document they belong to.
//
// Nothing here evaluates code; markup is parsed only by set_inner_html (rendered Markdown).
'use strict';

(function () {
  const nodes = new Map([[0, document.body]]);
  const ids = new WeakMap([[document.body, 0]]);
  const VALUE_TAGS = new Set(['INPUT', 'TEXTAREA', 'SELECT']);
  const KEY_EVENTS = new Set(['keydown', 'keyup', 'keypress']);
  // Shorter texts travel whole: a splice would not be much smaller.
  const SPLICE_THRESHOLD = 1024;
  // Per field: the version applied, and the text C++ knows the field holds.
  const versions = new Map();
  const known = new Map();
  // Per node and event type: the listener in place, so that new options replace it.
  const listeners = new Map();
  // Per node: the markup set_inner_html gave it, which splice_inner_html changes.
  const markup = new Map();
  // The source editors in the page. They report changes once per frame; every other event waits
  // until theirs are out, so C++ hears a keystroke before the click or Ctrl+S that follows it.
  const editors = new Set();
  const EDITOR_TAG = 'QUILL-EDITOR';
  // While an editor reports changes, markup splices (the preview) wait until typing pauses this
  // long: their parse and layout then never hold up the next key. The markup itself is brought up
  // to date at once, so the splices that follow still apply to the right text.
  const TYPING_PAUSE_MS = 40;
  let lastTyped = -Infinity;
  // How long after a keystroke a change of the preview is taken for the typing's.
  const FOLLOW_TYPING_MS = 1500;
  // Per node: the timer of a morph put off by typing, or the mark of one put off past a frame.
  const putOff = new Map();
  // Markup this long (UTF-16 units) waits for the frame after its batch.
  const LARGE_MARKUP = 256 * 1024;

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
      versions.delete(id);
      known.delete(id);
      // Page-wide listeners hang on the document, which outlives the node.
      for (const [type, listener] of listeners.get(id) ?? []) {
        if (listener.pageWide) document.removeEventListener(type, listener, true);
      }
      listeners.delete(id);
      markup.delete(id);
      cancelMorph(id);
      editors.delete(n);
      if (sized.has(n)) {
        sizeObserver.unobserve(n);
        sized.delete(n);
      }
      if (windows.has(n)) {
        sizeObserver.unobserve(n);
        windows.delete(n);
      }
    }
    for (let c = n.firstChild; c !== null; c = c.nextSibling) forget(c);
  }

  // Bytes of `s.slice(from, to)` in UTF-8.
  function utf8Length(s, from, to) {
    let n = 0;
    for (let i = from; i < to; i++) {
      const c = s.charCodeAt(i);
      if (c < 0x80) n += 1;
      else if (c < 0x800) n += 2;
      else if (c >= 0xd800 && c <= 0xdbff && i + 1 < to) {
        n += 4;
        i++;
      } else n += 3;
    }
    return n;
  }

  function isHighSurrogate(c) { return c >= 0xd800 && c <= 0xdbff; }

  // Adds the field's text to `message`: whole, or what changed since the text C++ knows.
  function describeText(id, element, message) {
    const now = element.value;
    const base = known.has(id) ? known.get(id) : '';
    known.set(id, now);
    message.version = versions.get(id) ?? 0;
    if (now.length < SPLICE_THRESHOLD && base.length < SPLICE_THRESHOLD) {
      message.value = now;
      return;
    }
    const shorter = Math.min(now.length, base.length);
    let prefix = 0;
    while (prefix < shorter && now.charCodeAt(prefix) === base.charCodeAt(prefix)) prefix++;
    // Never split a surrogate pair: byte offsets must fall between characters.
    if (prefix > 0 && isHighSurrogate(now.charCodeAt(prefix - 1))) prefix--;
    let suffix = 0;
    while (suffix < shorter - prefix &&
           now.charCodeAt(now.length - 1 - suffix) === base.charCodeAt(base.length - 1 - suffix)) {
      suffix++;
    }
    if (suffix > 0 && isHighSurrogate(now.charCodeAt(now.length - suffix - 1))) suffix--;
    const at = utf8Length(base, 0, prefix);
    const removed = utf8Length(base, prefix, base.length - suffix);
    message.splice = [at, removed, now.slice(prefix, now.length - suffix)];
    message.length = at + utf8Length(now, prefix, now.length);
  }

  // A key filter entry: "Escape" (any modifiers) or "Ctrl+Shift+z" (these modifiers; Shift is
  // ignored unless named, single letters match in either case). Mirrors key_matches in host.cpp.
  function parseKey(entry) {
    const cut = entry.length > 1 ? entry.lastIndexOf('+', entry.length - 2) : -1;
    const name = entry.slice(cut + 1);
    const key = { name: /^[A-Za-z]$/.test(name) ? name.toLowerCase() : name, exact: cut >= 0 };
    const modifiers = cut >= 0 ? entry.slice(0, cut).split('+') : [];
    for (const m of ['Ctrl', 'Shift', 'Alt', 'Meta']) key[m] = modifiers.includes(m);
    key.unknown = modifiers.some((m) => !['Ctrl', 'Shift', 'Alt', 'Meta'].includes(m));
    return key;
  }

  function keyMatches(key, event) {
    const name = /^[A-Za-z]$/.test(event.key) ? event.key.toLowerCase() : event.key;
    if (name !== key.name || key.unknown) return false;
    if (!key.exact) return true;
    return key.Ctrl === !!event.ctrlKey && key.Alt === !!event.altKey &&
      key.Meta === !!event.metaKey && (!key.Shift || !!event.shiftKey);
  }

  function flushEditors(except) {
    for (const editor of editors) {
      if (editor !== except && editor.hasPendingChanges) editor.flush();
    }
  }

  function report(id, event, element) {
    const fromEditor = element.tagName === EDITOR_TAG && event.type === 'input';
    flushEditors(fromEditor ? element : null);
    const message = { node: id, type: event.type };
    if (fromEditor) {
      if (typeof element.takeChanges !== 'function') return;
      const changes = element.takeChanges();
      if (changes === null) return;
      message.version = versions.get(id) ?? 0;
      message.editor = changes;
      lastTyped = Date.now();
    }
    if (!event.bubbles) message.bubbles = false;
    if (event.type === 'viewport' && event.detail) message.viewport = event.detail;
    if (event.type === 'panesize' && Number.isInteger(event.detail)) message.size = event.detail;
    if ((event.type === 'ask' || event.type === 'askdrop') && event.detail) {
      message.selection = event.detail;
    }
    if (VALUE_TAGS.has(element.tagName) && (event.type === 'input' || event.type === 'change')) {
      describeText(id, element, message);
    }
    if (element.type === 'checkbox' || element.type === 'radio') message.checked = element.checked;
    if (KEY_EVENTS.has(event.type)) {
      message.key = event.key;
      for (const name of ['ctrl', 'shift', 'alt', 'meta']) if (event[`${name}Key`]) message[name] = true;
    }
    // The target inside an isolated element's shadow root, not the element it shows as.
    const target = event.composedPath?.()[0] ?? event.target;
    if (event.type === 'click' && typeof target?.closest === 'function') {
      const link = target.closest('a[href]');
      const inside = link !== null && (element.contains(link) || element.shadowRoot?.contains(link));
      if (inside) message.href = link.getAttribute('href');
    }
    window.webkit.messageHandlers.quill.postMessage(JSON.stringify(message));
  }

  // ---- Markup set as an element's content (rendered Markdown)

  // An element marked data-isolated gets its markup inside a shadow root, with a copy of the
  // page's stylesheet: the markup's own styles, ids and forms then reach only that element, and
  // (with the containment the stylesheet gives it) nothing it positions leaves the element.
  function contentRoot(n) {
    if (!n.hasAttribute('data-isolated')) return n;
    if (n.shadowRoot !== null) return n.shadowRoot.lastChild;
    const shadow = n.attachShadow({ mode: 'open' });
    const style = document.createElement('style');
    style.textContent = [...document.querySelectorAll('style')]
      .filter((s) => s.getRootNode() === document).map((s) => s.textContent).join('\n');
    const root = document.createElement('div');
    root.className = n.className;
    root.setAttribute('part', 'content');
    shadow.append(style, root);
    root.addEventListener('click', (event) => followAnchor(shadow, event));
    return root;
  }

  // A link to an anchor of the markup (a footnote, and the way back from it) scrolls to it inside
  // the element: the page's own navigation would look outside the shadow root, and is refused.
  function followAnchor(shadow, event) {
    const link = event.target.closest?.('a[href^="#"]');
    if (!link) return;
    event.preventDefault();
    const name = link.getAttribute('href').slice(1);
    let decoded = name;
    try {
      decoded = decodeURIComponent(name);
    } catch {
      // a stray "%" names the anchor as it is written
    }
    const target = shadow.getElementById(decoded) ??
      [...shadow.querySelectorAll('a[name]')].find((a) => a.getAttribute('name') === decoded);
    target?.scrollIntoView({ block: 'center' });
  }

  const MEDIA_TAGS = { IFRAME: 'Embedded page', VIDEO: 'Video', AUDIO: 'Audio', EMBED: 'Embedded object',
    OBJECT: 'Embedded object' };

  function placeholder(text, href) {
    const p = document.createElement(href ? 'a' : 'span');
    p.className = 'media-placeholder';
    if (href) p.setAttribute('href', href);
    p.textContent = text;
    return p;
  }

  function hostOf(address) {
    try {
      return new URL(address, 'https://invalid.invalid/').host;
    } catch {
      return '';
    }
  }

  function isRemote(address) {
    return /^(https?:)?\/\//i.test(address);
  }

  // Images come through the app's file scheme, which answers only for images inside the project
  // (a remote one is never fetched); what it refuses shows its alt text, and a remote one its host
  // and a link. Frames, videos and other embeds show what they are instead of a blank gap.
  function prepareMedia(root, doc) {
    for (const img of root.querySelectorAll('img[src]')) {
      const src = img.getAttribute('src');
      if (/^data:/i.test(src)) continue;
      img.setAttribute('data-src', src);
      img.setAttribute('loading', 'lazy');
      img.setAttribute('decoding', 'async');
      // Listening before the image is in the page: its error cannot come first.
      img.addEventListener('error', () => brokenImage(img), { once: true });
      img.setAttribute('src', `quill-file://preview/image?doc=${encodeURIComponent(doc)}` +
        `&src=${encodeURIComponent(src)}`);
    }
    for (const tag of Object.keys(MEDIA_TAGS)) {
      for (const media of root.querySelectorAll(tag)) {
        const source = media.getAttribute('src') ?? media.getAttribute('data') ??
          media.querySelector('source[src]')?.getAttribute('src') ?? '';
        const text = `${MEDIA_TAGS[tag]}${source ? `: ${source}` : ''}`;
        media.replaceWith(placeholder(text, isRemote(source) ? source : null));
      }
    }
  }

  function brokenImage(img) {
    if (img.parentNode === null) return;
    const src = img.getAttribute('data-src');
    const alt = img.getAttribute('alt') || 'Image';
    const remote = isRemote(src);
    img.replaceWith(placeholder(remote ? `${alt} (${hostOf(src)})` : alt, remote ? src : null));
  }

  // The markup a top-level node was made from: live changes (a broken image's placeholder) do not
  // make an untouched paragraph look edited.
  const sources = new WeakMap();
  function sourceOf(c) {
    return sources.get(c) ?? (c.nodeType === 1 ? c.outerHTML : `${c.nodeType}:${c.data}`);
  }

  // WebKit leaves the numbers out of an ordered list's markers inside a shadow root: each item
  // carries its number for the stylesheet to show.
  function numberLists(root) {
    for (const list of root.querySelectorAll?.('ol') ?? []) {
      let next = list.hasAttribute('start') ? Number.parseInt(list.getAttribute('start'), 10) || 1 : 1;
      for (const item of list.children) {
        if (item.tagName !== 'LI') continue;
        if (item.hasAttribute('value')) next = Number.parseInt(item.getAttribute('value'), 10) || next;
        item.setAttribute('data-n', String(next));
        next++;
      }
    }
  }

  // A table wider than the panel squeezes its columns to their narrowest, one letter with the
  // stylesheet's overflow-wrap: a long cell's text would then stand a letter a line, a line box
  // each (a 200 KB cell: some 100,000 of them, 150 MB). A cell this long (UTF-16 units) gets a
  // reading width from the stylesheet (data-wide) instead; a table that fits is not squeezed.
  const LONG_CELL = 500;
  function widenLongCells(root) {
    for (const cell of root.querySelectorAll?.('td, th') ?? []) {
      if (cell.textContent.length > LONG_CELL) cell.setAttribute('data-wide', '');
    }
  }

  // What would let an isolated element's markup out of its box: a link element connects (a
  // resource hint) even in a shadow root, and a popover or a dialog it commands is drawn above
  // the whole page.
  const ESCAPING_ATTRIBUTES = ['popover', 'popovertarget', 'commandfor', 'command'];
  function confine(root) {
    for (const link of root.querySelectorAll?.('link') ?? []) link.remove();
    const selector = ESCAPING_ATTRIBUTES.map((a) => `[${a}]`).join(',');
    for (const e of root.querySelectorAll?.(selector) ?? []) {
      for (const a of ESCAPING_ATTRIBUTES) e.removeAttribute(a);
    }
  }

  function parsed(n, html) {
    const template = document.createElement('template');
    template.innerHTML = html;
    if (n.hasAttribute('data-isolated')) {
      confine(template.content);
      numberLists(template.content);
      widenLongCells(template.content);
    }
    if (n.hasAttribute('data-media-doc')) prepareMedia(template.content, n.getAttribute('data-media-doc'));
    const next = [...template.content.childNodes];
    for (const c of next) sources.set(c, sourceOf(c));
    return next;
  }

  // Gives `n` the content `html` describes, replacing only the top-level nodes that differ:
  // the untouched paragraphs of a long preview keep their layout (and their images). The first
  // changed block is kept in view, so the preview follows the text being typed.
  function morph(n, html) {
    const root = contentRoot(n);
    const next = parsed(n, html);
    const old = [...root.childNodes];
    let start = 0;
    while (start < old.length && start < next.length && sourceOf(old[start]) === sourceOf(next[start])) start++;
    let end = 0;
    while (end < old.length - start && end < next.length - start &&
           sourceOf(old[old.length - 1 - end]) === sourceOf(next[next.length - 1 - end])) {
      end++;
    }
    const anchor = end > 0 ? old[old.length - end] : null;
    for (let i = start; i < old.length - end; i++) {
      forget(old[i]);
      old[i].remove();
    }
    for (let i = start; i < next.length - end; i++) root.insertBefore(next[i], anchor);
    // Markup in a shadow root is out of the follower's observer's sight.
    const follower = n.closest?.('[data-follow-end]');
    if (follower) keepEnd(follower);
    // Only while typing: a post opened or a reply arriving has its own scrolling.
    const changed = next[start];
    if (Date.now() - lastTyped < FOLLOW_TYPING_MS && changed?.nodeType === 1 && start < next.length - end) {
      changed.scrollIntoView({ block: 'nearest' });
    }
  }

  function cancelMorph(id) {
    const timer = putOff.get(id);
    if (timer === undefined) return;
    if (typeof timer === 'object') timer.cancelled = true;
    else clearTimeout(timer);
    putOff.delete(id);
  }

  // Morphs `n` to its latest markup now, or once typing has paused. A long markup is parsed and
  // laid out after the frame that follows, so that the rest of its batch (a post opened in the
  // editor) shows without waiting for it.
  function morphWhenIdle(id, n) {
    if (putOff.has(id)) return; // the pending one reads the latest markup
    const wait = lastTyped + TYPING_PAUSE_MS - Date.now();
    if (wait <= 0) {
      if (markup.get(id).length < LARGE_MARKUP) {
        morph(n, markup.get(id));
        return;
      }
      const later = { cancelled: false };
      putOff.set(id, later);
      // Two frames: without compositing WebKit paints the first after its callbacks.
      requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => {
        if (later.cancelled) return;
        putOff.delete(id);
        morph(n, markup.get(id));
      }, 0)));
      return;
    }
    const run = () => {
      putOff.delete(id);
      morphWhenIdle(id, n);
    };
    putOff.set(id, setTimeout(run, wait));
  }

  function setValue(n, value) {
    if (n.value === value) return;
    // A focused field keeps its caret where the user left it, clamped to the new text.
    if (document.activeElement === n && typeof n.setSelectionRange === 'function') {
      let start = null;
      try {
        start = n.selectionStart;
      } catch {
        start = null; // input types without a caret
      }
      if (start !== null) {
        const end = n.selectionEnd;
        const direction = n.selectionDirection;
        n.value = value;
        const length = n.value.length;
        n.setSelectionRange(Math.min(start, length), Math.min(end, length), direction);
        return;
      }
    }
    n.value = value;
  }

  // An element marked data-follow-end keeps its end in view while content grows (a reply being
  // written), unless the user scrolled away from the end; marking it again brings the end back.
  const followed = new WeakMap();
  function follow(n) {
    const state = followed.get(n);
    if (state !== undefined) {
      state.pinned = true;
      return;
    }
    const fresh = { pinned: true };
    followed.set(n, fresh);
    n.addEventListener('scroll', () => {
      fresh.pinned = n.scrollTop + n.clientHeight >= n.scrollHeight - 24;
    }, { passive: true });
    new MutationObserver(() => keepEnd(n))
      .observe(n, { childList: true, subtree: true, characterData: true });
  }

  function keepEnd(n) {
    if (followed.get(n)?.pinned && n.hasAttribute('data-follow-end')) n.scrollTop = n.scrollHeight;
  }

  // ---- Windowed lists
  // A scroll container marked data-window holds only the rows near its view; C++ picks them from
  // the "viewport" events the container sends: its scroll position and height, and the heights of
  // its measured children (data-size-key) that changed since the last event. A batch that changes
  // the container's children keeps the first row in view where it was, so rows measured taller or
  // shorter than C++ guessed never move what the user is looking at.
  const windows = new Map(); // container -> sizes measured and not yet reported
  const sized = new Map(); // measured element -> its container
  const sizeObserver = new ResizeObserver((entries) => {
    const touched = new Set();
    for (const entry of entries) {
      const n = entry.target;
      if (windows.has(n)) {
        touched.add(n);
        continue;
      }
      const container = sized.get(n);
      if (container === undefined || !windows.has(container)) continue;
      windows.get(container).set(n.getAttribute('data-size-key'), n.getBoundingClientRect().height);
      touched.add(container);
    }
    for (const container of touched) sendViewport(container);
  });

  function watchWindow(n) {
    if (windows.has(n)) return;
    windows.set(n, new Map());
    n.addEventListener('scroll', () => sendViewport(n), { passive: true });
    sizeObserver.observe(n);
  }

  function measure(n) {
    const container = n.parentNode?.closest?.('[data-window]');
    if (!container) return false;
    sized.set(n, container);
    sizeObserver.observe(n);
    return true;
  }

  function sendViewport(container) {
    if (!container.isConnected) return;
    const pending = windows.get(container);
    const detail = { top: container.scrollTop, height: container.clientHeight, sizes: [...pending] };
    pending.clear();
    container.dispatchEvent(new CustomEvent('viewport', { detail }));
  }

  // Per windowed container whose children the batch changes: the row that was first in view as
  // the batch began, and how far below the container's top it was. Read before the batch's first
  // edit, while the layout is still clean: read after an edit, it would lay the page out once
  // more within the batch.
  const anchors = new Map();

  // The node whose children an edit changes, if it existed before the batch.
  function childrenChangedBy(edit) {
    if (edit[0] === 'insert') return nodes.get(edit[1]) ?? null;
    if (edit[0] === 'remove' || (edit[0] === 'set_attribute' && edit[2] === 'style')) {
      return nodes.get(edit[1])?.parentNode ?? null;
    }
    return null;
  }

  function captureAnchors(edits) {
    if (windows.size === 0) return;
    for (const edit of edits) {
      const container = childrenChangedBy(edit)?.closest?.('[data-window]');
      if (!container || anchors.has(container)) continue;
      let anchor = null;
      let offset = 0;
      if (container.scrollTop > 0) {
        const top = container.getBoundingClientRect().top;
        for (const row of container.querySelectorAll('[data-size-key]')) {
          const box = row.getBoundingClientRect();
          if (box.bottom > top) {
            anchor = row;
            offset = box.top - top;
            break;
          }
        }
      }
      anchors.set(container, { anchor, offset });
    }
  }

  function restoreAnchors() {
    for (const [container, { anchor, offset }] of anchors) {
      if (anchor === null || !anchor.isConnected || !container.isConnected) continue;
      const moved = anchor.getBoundingClientRect().top - container.getBoundingClientRect().top - offset;
      if (Math.abs(moved) >= 0.5) container.scrollTop += moved;
    }
  }

  // ---- Keys typed before a click
  // WebKit hands the page key events one at a time, in a queue apart from the mouse's: on a busy
  // machine a press on another control can reach the page before the last keys typed ahead of it
  // and move the focus first, and those keys would land in the new control. Every event carries
  // the time it was made, so a key older than the press that moved the focus goes to the text
  // field that had the focus then, as if it had arrived in order.
  const CARET_TYPES = new Set(['text', 'search', 'url', 'tel', 'password']);
  // The presses keys may still be coming from behind: when each was made, and what had the focus
  // before it.
  const presses = [];
  const PRESSES_KEPT = 16;

  function isTextField(n) {
    if (n?.tagName === 'TEXTAREA') return true;
    return n?.tagName === 'INPUT' && CARET_TYPES.has(n.type || 'text');
  }

  function isLowSurrogate(c) { return c >= 0xdc00 && c <= 0xdfff; }

  // The source editor a key belongs to: its text box has the focus while it is typed into.
  function editorOf(n) {
    if (!n?.isContentEditable) return null;
    for (let up = n.parentNode; up; up = up.parentNode) {
      if (up.tagName === 'QUILL-EDITOR') return typeof up.insertAtCaret === 'function' ? up : null;
    }
    return null;
  }

  // The field a key belongs to when a later press has taken the focus from it, else null.
  function typedBefore(event) {
    if (!event.isTrusted) return null;
    while (presses.length > 0 && !(event.timeStamp < presses[0].time)) presses.shift();
    if (presses.length === 0) return null;
    const { from } = presses[0];
    if (from === document.activeElement || !(isTextField(from) || editorOf(from)) ||
        !from.isConnected || from.disabled) {
      return null;
    }
    return from;
  }

  // What the key does to a field's text: a character, a line break in a text area, Backspace and
  // Delete. Other keys would only move a caret the user has already left.
  function typeKey(field, event) {
    if (field.readOnly || event.ctrlKey || event.altKey || event.metaKey || event.isComposing) return;
    const editor = editorOf(field);
    if (editor !== null) {
      // Enter, Backspace and Delete went through the editor's own keys with the copy.
      if ([...event.key].length === 1) editor.insertAtCaret(event.key);
      return;
    }
    const value = field.value;
    let from = field.selectionStart;
    let to = field.selectionEnd;
    let text = '';
    let inputType = 'insertText';
    if ([...event.key].length === 1) {
      text = event.key;
    } else if (event.key === 'Enter' && field.tagName === 'TEXTAREA') {
      text = '\n';
      inputType = 'insertLineBreak';
    } else if (event.key === 'Backspace' || event.key === 'Delete') {
      const back = event.key === 'Backspace';
      inputType = back ? 'deleteContentBackward' : 'deleteContentForward';
      if (from === to && back && from > 0) {
        from -= from > 1 && isLowSurrogate(value.charCodeAt(from - 1)) &&
          isHighSurrogate(value.charCodeAt(from - 2)) ? 2 : 1;
      } else if (from === to && !back && to < value.length) {
        to += isHighSurrogate(value.charCodeAt(to)) && isLowSurrogate(value.charCodeAt(to + 1)) ? 2 : 1;
      }
      if (from === to) return;
    } else {
      return;
    }
    if (field.maxLength >= 0 && value.length - (to - from) + text.length > field.maxLength) return;
    field.setRangeText(text, from, to, 'end');
    field.dispatchEvent(new InputEvent('input', { bubbles: true, inputType, data: text || null }));
  }

  function redirectKey(event) {
    const field = typedBefore(event);
    if (field === null) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    // The field's own listeners (key filters, shortcuts) hear it there first.
    const copy = new KeyboardEvent(event.type, {
      key: event.key, code: event.code, location: event.location, repeat: event.repeat,
      ctrlKey: event.ctrlKey, shiftKey: event.shiftKey, altKey: event.altKey, metaKey: event.metaKey,
      bubbles: true, cancelable: true, composed: true,
    });
    if (field.dispatchEvent(copy) && event.type === 'keydown') typeKey(field, event);
  }

  document.addEventListener('mousedown', (event) => {
    if (presses.length === PRESSES_KEPT) presses.shift();
    presses.push({ time: event.timeStamp, from: document.activeElement });
  }, true);
  document.addEventListener('keydown', redirectKey, true);
  document.addEventListener('keyup', redirectKey, true);

  // ---- Focus
  // An element given a new data-focus token takes the focus once the batch is applied; a token is
  // honoured once, so a row scrolled out and back does not take the focus again.
  const honoured = new Set();
  let focusWanted = null;

  // F6 and Shift+F6 move the focus between the page's regions (data-region), as GNOME apps do: to
  // the control last focused there, else its data-region-entry, else its first control.
  const FOCUSABLE = 'quill-editor, [contenteditable="true"], textarea, input, select, button, ' +
    'a[href], [tabindex]:not([tabindex="-1"])';
  const lastFocused = new WeakMap();
  document.addEventListener('focusin', (event) => {
    const region = event.target.closest?.('[data-region]');
    if (region) lastFocused.set(region, event.target);
  }, true);

  function shown(n) { return n.isConnected && n.getClientRects().length > 0 && !n.disabled; }

  function moveRegion(step) {
    const regions = [...document.querySelectorAll('[data-region]')].filter(shown);
    if (regions.length === 0) return;
    const at = regions.findIndex((r) => r.contains(document.activeElement));
    const from = at < 0 ? (step > 0 ? -1 : 0) : at;
    const region = regions[(from + step + regions.length * 2) % regions.length];
    const candidates = [lastFocused.get(region), region.querySelector('[data-region-entry]'),
      ...region.querySelectorAll(FOCUSABLE)];
    (candidates.find((c) => c && shown(c)) ?? region).focus();
  }

  document.addEventListener('keydown', (event) => {
    if (event.key !== 'F6' || event.ctrlKey || event.altKey || event.metaKey) return;
    event.preventDefault();
    event.stopPropagation();
    moveRegion(event.shiftKey ? -1 : 1);
  }, true);

  // ---- Pane dividers
  // An element marked data-resize sizes the pane before it: dragged, or moved with the arrow keys,
  // it sets the CSS custom property it names on its parent at once (within data-resize-min and
  // data-resize-max), and at the end sends one "panesize" event with the width, for C++ to keep.
  function paneWidth(divider) {
    return Math.round(divider.previousElementSibling?.getBoundingClientRect().width ?? 0);
  }

  function sizePane(divider, wanted) {
    const min = Number(divider.getAttribute('data-resize-min')) || 0;
    const max = Number(divider.getAttribute('data-resize-max')) || Infinity;
    const width = Math.round(Math.min(max, Math.max(min, wanted)));
    divider.parentNode.style.setProperty(divider.getAttribute('data-resize'), `${width}px`);
    divider.setAttribute('aria-valuenow', String(width));
    return width;
  }

  document.addEventListener('pointerdown', (event) => {
    const divider = event.target.closest?.('[data-resize]');
    if (!divider || event.button !== 0) return;
    event.preventDefault();
    const startX = event.clientX;
    const start = paneWidth(divider);
    let width = start;
    divider.setPointerCapture(event.pointerId);
    divider.classList.add('dragging');
    const move = (e) => { width = sizePane(divider, start + e.clientX - startX); };
    const end = () => {
      divider.removeEventListener('pointermove', move);
      divider.removeEventListener('pointerup', end);
      divider.removeEventListener('pointercancel', end);
      divider.classList.remove('dragging');
      if (width !== start) divider.dispatchEvent(new CustomEvent('panesize', { detail: width }));
    };
    divider.addEventListener('pointermove', move);
    divider.addEventListener('pointerup', end);
    divider.addEventListener('pointercancel', end);
  }, true);

  document.addEventListener('keydown', (event) => {
    const divider = event.target.closest?.('[data-resize]');
    const step = { ArrowLeft: -16, ArrowRight: 16 }[event.key];
    if (!divider || step === undefined || event.ctrlKey || event.altKey || event.metaKey) return;
    event.preventDefault();
    const start = paneWidth(divider);
    const width = sizePane(divider, start + step);
    if (width !== start) divider.dispatchEvent(new CustomEvent('panesize', { detail: width }));
  }, true);

  // Elements the batch being applied created, and those of them to measure.
  let created = [];
  let pendingMeasure = [];

  const ops = {
    element(id, tag) {
      const n = document.createElement(tag);
      remember(id, n);
      created.push(n);
      if (n.tagName === EDITOR_TAG) editors.add(n);
    },
    text(id, data) { remember(id, document.createTextNode(data)); },
    set_attribute(id, name, value) {
      const n = node(id);
      n.setAttribute(name, value);
      if (name === 'data-follow-end') follow(n);
      // A new key means new content: it starts at its top.
      if (name === 'data-scroll-key') n.scrollTop = 0;
      if (name === 'data-window') watchWindow(n);
      if (name === 'data-size-key' && !sized.has(n)) pendingMeasure.push(n);
      if (name === 'data-focus' && !honoured.has(value)) {
        honoured.add(value);
        focusWanted = n;
      }
    },
    remove_attribute(id, name) { node(id).removeAttribute(name); },
    set_text(id, data) { node(id).data = data; },
    set_value(id, value, version) {
      // A version is applied once: sent again, it must not undo what was typed since.
      if (version <= (versions.get(id) ?? 0)) return;
      const n = node(id);
      // What was typed before this write goes out first, under the version it was typed on.
      if (n.tagName === EDITOR_TAG && typeof n.flush === 'function') n.flush();
      versions.set(id, version);
      if (n.tagName === EDITOR_TAG) {
        n.value = value; // the editor keeps its caret, scroll and history itself
        return;
      }
      known.set(id, value);
      setValue(n, value);
    },
    set_disabled(id, disabled) { node(id).disabled = disabled; },
    insert(parent, id, before) {
      const p = node(parent);
      p.insertBefore(node(id), before === null ? null : node(before));
    },
    remove(id) {
      const n = node(id);
      n.remove();
      forget(n);
    },
    set_inner_html(id, html) {
      const n = node(id);
      cancelMorph(id);
      markup.set(id, html);
      // Whole markup still keeps the blocks that did not change (and their images).
      if (html.length < LARGE_MARKUP) morph(n, html);
      else morphWhenIdle(id, n);
    },
    splice_inner_html(id, at, remove, insert) {
      const n = node(id);
      const old = markup.get(id);
      if (old === undefined) throw new Error(`quill: node ${id} has no markup to splice`);
      const html = old.slice(0, at) + insert + old.slice(at + remove);
      markup.set(id, html);
      morphWhenIdle(id, n);
    },
    listen(id, type, preventDefault, keys, pageWide) {
      const n = node(id);
      let byType = listeners.get(id);
      if (byType === undefined) listeners.set(id, (byType = new Map()));
      const old = byType.get(type);
      if (old !== undefined) {
        if (old.pageWide) document.removeEventListener(type, old, true);
        else n.removeEventListener(type, old);
      }
      const only = keys && keys.length ? keys.map(parseKey) : null;
      const listener = (event) => {
        if (only !== null && !only.some((k) => keyMatches(k, event))) return;
        // One report per event: the listeners of outer nodes are reached by C++'s bubbling.
        event.stopPropagation();
        if (preventDefault) event.preventDefault();
        report(id, event, n);
      };
      listener.pageWide = !!pageWide;
      byType.set(type, listener);
      // Capturing on the document: heard wherever the focus is, even on nothing, and before
      // any element's own listener.
      if (listener.pageWide) document.addEventListener(type, listener, true);
      else n.addEventListener(type, listener);
    },
  };

  function apply(batch) {
    const edits = typeof batch === 'string' ? JSON.parse(batch) : batch;
    const focused = document.activeElement;
    created = [];
    focusWanted = null;
    try {
      captureAnchors(edits);
      // No rest array and spread call per edit: a batch is applied rarely, often by the
      // interpreter, where they cost more than the DOM call itself. An op takes at most five
      // arguments.
      for (const edit of edits) {
        const op = edit[0];
        if (!Object.hasOwn(ops, op)) throw new Error(`quill: unknown edit ${op}`);
        ops[op](edit[1], edit[2], edit[3], edit[4], edit[5]);
      }
      // A control that replaces the focused one (Generate becoming Stop) takes the focus over,
      // so that the keyboard does not fall back to the start of the page.
      if (focused && focused !== document.body && !focused.isConnected) {
        const heir = created.find((n) => n.isConnected && n.hasAttribute('data-focus-heir'));
        if (heir) heir.focus();
      }
      // Measured once in the page: an element gets its attributes before its parent.
      for (const n of pendingMeasure) if (n.isConnected) measure(n);
      restoreAnchors();
      if (focusWanted !== null && focusWanted.isConnected) focusWanted.focus();
    } finally {
      created = [];
      pendingMeasure = [];
      anchors.clear();
      focusWanted = null;
    }
  }

  window.__quill = Object.freeze({ apply, moveRegion });
})();
