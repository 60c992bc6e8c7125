// Times a burst of 30 real keys (xdotool, 12 ms apart) typed into the middle of a post in the
// app's source editor, from the last key until the page shows the final text and its preview,
// against one key typed alone into an idle page; checks that no key is lost and that the caret
// ends right after the typed text. Started by bench/editor_burst.sh, which provides the display,
// the paths and the post's size.
//
// "Shown" is the end of the first animation frame at which the preview shows the typed words and
// the editor's `value` is the expected text (a message posted from the frame callback runs once
// the frame is rendered), on the page's wall clock.
// "Last key" is when xdotool sent it. What the script can read is the wall clock right after
// xdotool ends, which comes a while after its last key: xdotool sleeps after the key, exits, and
// the clock is read by another process. That while is measured on the single keys, which reach an
// idle page at once (their keydown is when they were sent), and taken off every reading.
import { loadavg } from 'node:os';

import { waitFor } from '../tests/e2e/webdriver.mjs';
import { AppWindow, median, run, sleep } from './app_window.mjs';
import { ANCHOR, anchorOffsets, samplePost } from './sample_post.mjs';

const RUNS = Number(process.env.QUILL_BENCH_RUNS ?? 9);
// Without a GPU (as under Xvfb) the app has WebKit paint without compositing, whose frames cost
// far less than software GL's; QUILL_BENCH_COMPOSITING=1 makes WebKit composite anyway, to
// compare with it.
const COMPOSITING = process.env.QUILL_BENCH_COMPOSITING ? 'forced' : 'auto';
const APP_ENV = process.env.QUILL_BENCH_COMPOSITING ? ['WEBKIT_FORCE_COMPOSITING_MODE=1'] : [];
const SIZE = Number(process.env.QUILL_BENCH_SIZE ?? 100 * 1024);
const GOAL = 1.5;
const KEYS = 30;
const KEY_DELAY_MS = 12;
// xdotool sleeps half its --delay after a key's press and half after its release, and takes a
// ms or more of its own per key: 22 makes the keys 12 to 15 ms apart (the output has the span).
const XDOTOOL_DELAY = '22';
const TITLE = 'Le grand billet';
// Time for late batches to land, before the text is checked once more and the next run starts.
const SETTLE_MS = 600;
const IDLE_MS = 200;

// Run `n`'s typed texts: different in every run, so that a run's words are nowhere else in the
// text, and made of letters and spaces only, so that the preview shows them as typed.
function burstText(n) {
  const text = ' keys' + String.fromCharCode(97 + n).repeat(3) + ' quick brown fox jumps';
  if (text.length !== KEYS) throw new Error('the burst must be 30 keys');
  return text;
}
function singleKey(n) {
  return 'bcdfghjklmnpqrstvwxz'[n];
}

// Puts the caret at `at` (right after an ANCHOR) and arms the page-side watch for `typed` there.
const ARM = `
  const [at, typed, anchor] = arguments;
  const editor = document.querySelector('quill-editor.md-editor');
  const host = document.querySelector('.preview-content.blog-content');
  const preview = host?.shadowRoot?.lastChild ?? host;
  editor.focus();
  editor.select(at, at);
  const value = editor.value;
  if (value.slice(at - anchor.length, at) !== anchor) throw new Error('no anchor at ' + at);
  const bench = {
    expected: value.slice(0, at) + typed + value.slice(at),
    // Plain prose on both sides: the preview shows it as it is typed.
    needle: anchor + typed + value.slice(at, at + 9),
    caret: at + typed.length,
    keys: [],
  };
  const onKey = () => bench.keys.push(performance.now());
  document.addEventListener('keydown', onKey, true);
  let previewChanged = true;
  const observer = new MutationObserver(() => { previewChanged = true; });
  observer.observe(preview, { childList: true, subtree: true, characterData: true });
  // The frames from the first key on: their count and the longest.
  const frames = { count: 0, longest: 0, last: 0 };
  bench.done = new Promise((resolve) => {
    const check = (now) => {
      if (bench.keys.length > 0) {
        if (frames.last > 0) frames.longest = Math.max(frames.longest, now - frames.last);
        frames.count++;
        frames.last = now;
      }
      if (previewChanged) {
        previewChanged = false;
        if (preview.textContent.includes(bench.needle) && editor.value === bench.expected) {
          const channel = new MessageChannel();
          channel.port1.onmessage = () => {
            const painted = performance.now();
            observer.disconnect();
            document.removeEventListener('keydown', onKey, true);
            const wall = (t) => performance.timeOrigin + t;
            resolve({
              shown: wall(painted),
              firstKeydown: wall(bench.keys[0]),
              lastKeydown: wall(bench.keys[bench.keys.length - 1]),
              frames: frames.count,
              longestFrame: frames.longest,
              keys: bench.keys.length,
            });
          };
          channel.port2.postMessage(null);
          return;
        }
      }
      requestAnimationFrame(check);
    };
    requestAnimationFrame(check);
  });
  window.__bench = bench;
  return editor.contains(document.activeElement);
`;

const AWAIT_SHOWN = `
  const done = arguments[arguments.length - 1];
  window.__bench.done.then(done, (e) => done({ error: String(e) }));
`;

// Whether the editor and the preview still hold the typed text, and where the caret is.
const CHECK = `
  const editor = document.querySelector('quill-editor.md-editor');
  const host = document.querySelector('.preview-content.blog-content');
  const preview = host?.shadowRoot?.lastChild ?? host;
  const bench = window.__bench;
  const value = editor.value;
  return {
    text: value === bench.expected,
    length: value.length,
    expectedLength: bench.expected.length,
    preview: preview.textContent.includes(bench.needle),
    caret: editor.selection,
    expectedCaret: bench.caret,
    focused: editor.contains(document.activeElement),
  };
`;

// Types `typed` at `at`; answers the page's times (wall clock, ms) and the checks.
async function typeAt(window, at, typed) {
  const focused = await window.execute(ARM, [at, typed, ANCHOR]);
  if (!focused) throw new Error('the editor did not take the focus');
  await sleep(IDLE_MS);
  const { stdout } = await run('sh', ['-c', 'xdotool type --delay "$1" "$2" && date +%s%N',
    'sh', XDOTOOL_DELAY, typed]);
  const xdotoolEnd = Number(BigInt(stdout.trim()) / 1000n) / 1000;
  const shown = await window.executeAsync(AWAIT_SHOWN);
  await sleep(SETTLE_MS);
  const check = await window.execute(CHECK);
  return { ...shown, xdotoolEnd, check };
}

function verdict(result, typed) {
  const { check } = result;
  const notes = [];
  if (result.keys !== typed.length || !check.text || !check.preview) {
    notes.push(`KEYS LOST: ${result.keys} keydowns for ${typed.length} keys, editor` +
      ` ${check.length} units for ${check.expectedLength}, preview ${check.preview ? 'right' : 'WRONG'}`);
  }
  if (check.caret[0] !== check.expectedCaret || check.caret[1] !== check.expectedCaret) {
    notes.push(`CARET MOVED: at ${check.caret} instead of ${check.expectedCaret}`);
  }
  if (!check.focused) notes.push('FOCUS LOST');
  return notes;
}

const fmt = (list) => list.map((t) => t.toFixed(0)).join(' ');
const post = samplePost(SIZE, TITLE);
// The anchors of the middle half of the post (their indices), taken in turn: every typing goes
// in the middle, never where the one before it went.
const anchorCount = anchorOffsets(post).length;
const spots = [];
for (let i = Math.floor(anchorCount / 4); i < Math.ceil((anchorCount * 3) / 4); i++) spots.push(i);
if (spots.length < 3) throw new Error(`a ${SIZE}-byte post is too short for this benchmark`);

// The machine may be shared: the load says how far the figures are from an idle one.
console.log(`load average at start: ${loadavg().map((l) => l.toFixed(2)).join(' ')}`);
console.log(`post: ${Buffer.byteLength(post)} bytes, ${post.length} UTF-16 units;` +
  ` WebKit's compositing ${COMPOSITING}`);
const window = await AppWindow.open([['grand-billet.md', post]], APP_ENV);
let failures = 0;
try {
  await window.click(await window.row(TITLE));
  await waitFor('the post in the editor and the preview', () => window.execute(`
    const editor = document.querySelector('quill-editor.md-editor');
    const host = document.querySelector('.preview-content.blog-content');
  const preview = host?.shadowRoot?.lastChild ?? host;
    return editor?.value === arguments[0] && preview?.childElementCount > 10;`, [post]), 30_000);
  await window.focusWindow();

  // Every typing moves the text after it: the offsets are found again in the text as it is.
  let text = post;
  const typeAtSpot = async (spotIndex, typed) => {
    const at = anchorOffsets(text)[spots[spotIndex % spots.length]];
    const result = await typeAt(window, at, typed);
    text = text.slice(0, at) + typed + text.slice(at);
    return result;
  };
  // Run 0 warms up and is not counted.
  const runs = [];
  for (let n = 0; n <= RUNS; n++) {
    const typed = burstText(n);
    const burst = await typeAtSpot(2 * n, typed);
    const key = singleKey(n);
    const single = await typeAtSpot(2 * n + 1, key);
    const notes = { burst: verdict(burst, typed), single: verdict(single, key) };
    for (const what of ['burst', 'single']) {
      if (notes[what].length) {
        failures++;
        console.log(`run ${n} ${what}: ${notes[what].join('; ')}`);
      }
    }
    runs.push({ burst, single, notes: [...notes.burst, ...notes.single] });
  }

  // How long after its last key xdotool's end is read.
  const tail = median(runs.map(({ single }) => single.xdotoolEnd - single.lastKeydown));
  const counted = runs.slice(1);
  const lastKey = (r) => r.xdotoolEnd - tail;
  const bursts = counted.map(({ burst }) => burst.shown - lastKey(burst));
  const singles = counted.map(({ single }) => single.shown - lastKey(single));
  const lost = counted.filter(({ notes }) => notes.some((note) => note.startsWith('KEYS LOST')))
    .length;
  const caretRight = ({ check }) => check.caret[0] === check.expectedCaret &&
    check.caret[1] === check.expectedCaret;
  const caretOk = counted.filter(({ burst, single }) => caretRight(burst) && caretRight(single))
    .length;
  const burst = median(bursts);
  const single = median(singles);
  const ratio = burst / single;
  const pick = (which, f) => counted.map((r) => f(r[which]));
  console.log(`burst of ${KEYS} keys ${KEY_DELAY_MS} ms apart, shown after the last key (ms): ${fmt(bursts)}`);
  console.log(`one key alone into an idle page, shown after it (ms):        ${fmt(singles)}`);
  console.log(`  (xdotool's end is read ${tail.toFixed(0)} ms after its last key, median of the single keys)`);
  console.log(`  where the burst's time goes (medians): its keys reached the page over` +
    ` ${median(pick('burst', (r) => r.lastKeydown - r.firstKeydown)).toFixed(0)} ms` +
    ` (sent over ${median(pick('burst', (r) => lastKey(r) - r.firstKeydown)).toFixed(0)} ms),` +
    ` the last one ${median(pick('burst', (r) => r.lastKeydown - lastKey(r))).toFixed(0)} ms after it` +
    ` was sent; the page then took ${median(pick('burst', (r) => r.shown - r.lastKeydown)).toFixed(0)}` +
    ` ms to show it (one key alone: ${median(pick('single', (r) => r.shown - r.lastKeydown)).toFixed(0)}` +
    ` ms); ${median(pick('burst', (r) => r.frames))} frames from the first keydown, the longest` +
    ` ${median(pick('burst', (r) => r.longestFrame)).toFixed(0)} ms (one key alone:` +
    ` ${median(pick('single', (r) => r.longestFrame)).toFixed(0)} ms)`);
  const problems = window.problems();
  if (problems.length) console.log(`log lines worth a look:\n  ${problems.slice(0, 10).join('\n  ')}`);
  console.log(`editor-burst size=${SIZE} compositing=${COMPOSITING} runs=${RUNS}` +
    ` single-median=${single.toFixed(0)}ms burst-median=${burst.toFixed(0)}ms` +
    ` ratio=${ratio.toFixed(2)} (goal <= ${GOAL}: ${ratio <= GOAL ? 'met' : 'MISSED'})` +
    ` lost=${lost} caret-ok=${caretOk}/${RUNS}`);
} finally {
  await window.close();
}
console.log(`load average at end: ${loadavg().map((l) => l.toFixed(2)).join(' ')}`);
if (failures) {
  console.log(`${failures} typings (warm-up included) lost keys, moved the caret or lost the focus`);
  process.exitCode = 1;
}
