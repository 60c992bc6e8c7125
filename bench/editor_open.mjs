// Opening a large post in the app's source editor, and typing in it. Started by
// bench/editor_open.sh, which provides the display, the paths and the post's size.
//
// Open: the queue holds one post of the size per run (plus a warm-up one), each opened once, so
// that no run finds its post already in the editor's memory. Timed in the page from the click
// event on the row to the end of the first animation frame at which the editor shows the post's
// first lines and its `value` has the post's length (a message posted from the frame callback
// runs once the frame is rendered). Goal: under 300 ms.
// Key: real keys (xdotool), one at a time into an idle page, in the middle of the last post
// opened. Timed in the page from the keydown event to the end of the first frame at which the
// editor's caret has moved past the character and the line on screen shows it. Goal: under 16
// ms. The time until the preview shows the character comes beside, for the record.
import { loadavg } from 'node:os';

import { waitFor } from '../tests/e2e/webdriver.mjs';
import { AppWindow, median, run, sleep } from './app_window.mjs';
import { ANCHOR, anchorOffsets, samplePost } from './sample_post.mjs';

const RUNS = Number(process.env.QUILL_BENCH_RUNS ?? 7);
const KEYS = Number(process.env.QUILL_BENCH_KEYS ?? 15);
// Without a GPU (as under Xvfb) the app has WebKit paint without compositing, whose frames cost
// far less than software GL's; QUILL_BENCH_COMPOSITING=1 makes WebKit composite anyway, to
// compare with it.
const COMPOSITING = process.env.QUILL_BENCH_COMPOSITING ? 'forced' : 'auto';
const APP_ENV = process.env.QUILL_BENCH_COMPOSITING ? ['WEBKIT_FORCE_COMPOSITING_MODE=1'] : [];
const SIZE = Number(process.env.QUILL_BENCH_SIZE ?? 1024 * 1024);
const OPEN_GOAL_MS = 300;
const KEY_GOAL_MS = 16;
// Letters that differ from one another, so each key's needle is new to the post.
const LETTERS = 'qwertyuiopasdfghjklzxcvbnm';
const IDLE_MS = 150;

const title = (n) => `Billet ouvert ${n}`;

// Arms the watch for the next click: answers the time from its event to the end of the frame
// that shows the post `title` in the editor.
const ARM_OPEN = `
  const [firstLine, titleLine, length] = arguments;
  window.__open = new Promise((resolve) => {
    const onClick = () => {
      document.removeEventListener('click', onClick, true);
      const clicked = performance.now();
      const marks = {};
      const check = () => {
        // The editor may not be in the page before the first post is opened.
        const editor = document.querySelector('quill-editor.md-editor');
        const lines = editor === null ? [] : editor.querySelectorAll('.cm-content .cm-line');
        if (lines.length > 1 && lines[0].textContent === firstLine &&
            lines[1].textContent === titleLine) {
          if (marks.shown === undefined) marks.shown = performance.now() - clicked;
          if (editor.value.length === length) {
            const channel = new MessageChannel();
            channel.port1.onmessage = () => resolve({ ms: performance.now() - clicked, ...marks });
            channel.port2.postMessage(null);
            return;
          }
        }
        requestAnimationFrame(check);
      };
      requestAnimationFrame(check);
    };
    document.addEventListener('click', onClick, true);
  });
`;

const AWAIT_OPEN = `
  const done = arguments[arguments.length - 1];
  window.__open.then(done, (e) => done({ error: String(e) }));
`;

// Arms the watch for the next key, typed at the caret `at`: `needle` is the text the line and
// the preview show once it is in.
const ARM_KEY = `
  const [at, needle] = arguments;
  const editor = document.querySelector('quill-editor.md-editor');
  const host = document.querySelector('.preview-content.blog-content');
  const preview = host?.shadowRoot?.lastChild ?? host;
  const caret = editor.selection;
  if (caret[0] !== at || caret[1] !== at) throw new Error('the caret is at ' + caret);
  const watch = {};
  watch.key = new Promise((resolve) => {
    const onKey = () => {
      document.removeEventListener('keydown', onKey, true);
      const down = performance.now();
      const observer = new MutationObserver(() => {
        if (!preview.textContent.includes(needle)) return;
        observer.disconnect();
        watch.preview = performance.now() - down;
      });
      observer.observe(preview, { childList: true, subtree: true, characterData: true });
      const check = () => {
        const line = editor.querySelector('.cm-activeLine');
        if (editor.selection[0] === at + 1 && line !== null && line.textContent.includes(needle)) {
          const frameStart = performance.now() - down;
          const channel = new MessageChannel();
          channel.port1.onmessage = () => resolve({ ms: performance.now() - down, frameStart });
          channel.port2.postMessage(null);
          return;
        }
        requestAnimationFrame(check);
      };
      requestAnimationFrame(check);
    };
    document.addEventListener('keydown', onKey, true);
  });
  window.__key = watch;
  return editor.contains(document.activeElement);
`;

const AWAIT_KEY = `
  const done = arguments[arguments.length - 1];
  window.__key.key.then(done, (e) => done({ error: String(e) }));
`;

const AWAIT_PREVIEW = `
  const done = arguments[arguments.length - 1];
  const poll = () => {
    if (window.__key.preview !== undefined) done(window.__key.preview);
    else setTimeout(poll, 20);
  };
  poll();
`;

const fmt = (list) => list.map((t) => t.toFixed(0)).join(' ');
const fmt1 = (list) => list.map((t) => t.toFixed(1)).join(' ');

console.log(`load average at start: ${loadavg().map((l) => l.toFixed(2)).join(' ')}`);
const posts = [];
for (let n = 0; n <= RUNS; n++) posts.push([`billet-ouvert-${n}.md`, samplePost(SIZE, title(n))]);
console.log(`posts: ${RUNS + 1} of ${Buffer.byteLength(posts[0][1])} bytes`);
const window = await AppWindow.open(posts, APP_ENV);
let failures = 0;
try {
  // Open: run 0 warms up and is not counted.
  const opens = [];
  const shown = [];
  for (let n = 0; n <= RUNS; n++) {
    const text = posts[n][1];
    const [firstLine, titleLine] = text.split('\n');
    const row = await window.row(title(n));
    await window.execute(ARM_OPEN, [firstLine, titleLine, text.length]);
    await window.click(row);
    const open = await window.executeAsync(AWAIT_OPEN);
    // The whole text, checked outside the timing.
    const whole = await window.execute(
      'return document.querySelector("quill-editor.md-editor").value === arguments[0];', [text]);
    if (!whole) {
      failures++;
      console.log(`open ${n}: the editor does not hold the post's text`);
    }
    if (n > 0) {
      opens.push(open.ms);
      shown.push(open.shown);
    }
    await sleep(500);
  }

  // Keys, in the middle of the last post opened: the first one warms up.
  const text = posts[RUNS][1];
  const offsets = anchorOffsets(text);
  const at = offsets[offsets.length >> 1];
  await window.execute(`const e = document.querySelector("quill-editor.md-editor");
    e.focus(); e.select(arguments[0], arguments[0]);`, [at]);
  await window.focusWindow();
  await waitFor('the preview of the post', () => window.execute(`const host = document
    .querySelector('.preview-content.blog-content');
    return (host?.shadowRoot?.lastChild ?? host)?.textContent.includes(arguments[0]);`,
  [title(RUNS)]), 30_000);
  await sleep(500);
  const keys = [];
  const frameStarts = [];
  const previews = [];
  let typed = '';
  for (let k = 0; k <= KEYS; k++) {
    const letter = LETTERS[k % LETTERS.length];
    const focused = await window.execute(ARM_KEY, [at + typed.length, ANCHOR + typed + letter]);
    if (!focused) throw new Error('the editor lost the focus');
    await sleep(IDLE_MS);
    await run('xdotool', ['type', letter]);
    const key = await window.executeAsync(AWAIT_KEY);
    const preview = await window.executeAsync(AWAIT_PREVIEW);
    typed += letter;
    if (k > 0) {
      keys.push(key.ms);
      frameStarts.push(key.frameStart);
      previews.push(preview);
    }
  }
  const expected = text.slice(0, at) + typed + text.slice(at);
  const check = await window.execute(`const e = document.querySelector("quill-editor.md-editor");
    return { text: e.value === arguments[0], caret: e.selection };`, [expected]);
  const caretOk = check.caret[0] === at + typed.length && check.caret[1] === at + typed.length;
  if (!check.text || !caretOk) {
    failures++;
    console.log(`keys: ${check.text ? '' : 'KEYS LOST '}${caretOk ? '' : `CARET at ${check.caret}`}`);
  }

  const openMedian = median(opens);
  const keyMedian = median(keys);
  console.log(`open, click to the post painted in the editor (ms): ${fmt(opens)}`);
  console.log(`  of which click to the first lines on screen (ms):  ${fmt(shown)}`);
  console.log(`key, keydown to the end of the frame showing it (ms): ${fmt1(keys)}`);
  console.log(`  the frame showing it started ${median(frameStarts).toFixed(1)} ms after the keydown` +
    ` (median), its rendering took the rest`);
  console.log(`  keydown to the preview showing it (ms):             ${fmt(previews)}`);
  const problems = window.problems();
  if (problems.length) console.log(`log lines worth a look:\n  ${problems.slice(0, 10).join('\n  ')}`);
  console.log(`editor-open size=${SIZE} compositing=${COMPOSITING} runs=${RUNS} open-median=${openMedian.toFixed(0)}ms` +
    ` (goal < ${OPEN_GOAL_MS}: ${openMedian < OPEN_GOAL_MS ? 'met' : 'MISSED'})` +
    ` keys=${KEYS} key-median=${keyMedian.toFixed(1)}ms` +
    ` (goal < ${KEY_GOAL_MS}: ${keyMedian < KEY_GOAL_MS ? 'met' : 'MISSED'})` +
    ` preview-median=${median(previews).toFixed(0)}ms lost=${check.text ? 0 : 1}` +
    ` caret-ok=${caretOk ? 'yes' : 'NO'}`);
} finally {
  await window.close();
}
console.log(`load average at end: ${loadavg().map((l) => l.toFixed(2)).join(' ')}`);
if (failures) process.exitCode = 1;
