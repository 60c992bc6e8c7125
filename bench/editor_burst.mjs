// Times a burst of 30 real keys (xdotool, 12 ms apart) typed into the middle of a ~100 KB post
// whose preview re-renders at every keystroke, from the last key until the page shows the final
// text and its preview, against one key typed alone into an idle page; checks that no key is
// lost and that the caret stays where it was left. Started by bench/editor_burst.sh, which
// provides the display and the paths.
//
// "Last key" is when xdotool returns after sending it (it then sleeps half its delay, so both
// figures start up to ~6 ms late); "shown" is the first animation frame at which the textarea
// holds the expected text and the preview the expected words, just after that frame's rendering
// (a message posted from the frame callback runs once the frame is done). Both clocks are the
// wall clock, read in node and in the page.
import { execFile, spawn } from 'node:child_process';
import { loadavg } from 'node:os';
import { performance } from 'node:perf_hooks';
import { promisify } from 'node:util';

import { Session, waitFor, waitForDriver } from '../tests/e2e/webdriver.mjs';

const PROGRAM = process.env.QUILL_BENCH_PROGRAM;
const LAUNCH = process.env.QUILL_BENCH_LAUNCH;
const HOME = process.env.QUILL_BENCH_HOME;
const RUNS = Number(process.env.QUILL_BENCH_RUNS ?? 9);
const MODE = process.env.QUILL_BENCH_MODE ?? 'editor';
const GOAL = 1.5;
const KEYS = 30;
const KEY_DELAY_MS = 12;
const TITLE = 'Inkharbor bench';
// Typing goes right after this phrase, a plain prose spot met once per section of the post.
const ANCHOR = 'pour le rythme';
const AFTER_ANCHOR = ' du texte';
// Sections of the middle of the post: each run types at its own spot.
const FIRST_SPOT = 40;
const CATCH_UP_TIMEOUT_MS = 60_000;
// Time for late batches to land, before the text is checked once more and the next run starts.
const SETTLE_MS = 600;

const run = promisify(execFile);

async function xdotool(...args) {
  const { stdout } = await run('xdotool', args, { timeout: 15_000 });
  return stdout.trim();
}

function wallNow() {
  return performance.timeOrigin + performance.now();
}

function freePort() {
  return new Promise((resolve) => {
    import('node:net').then(({ createServer }) => {
      const server = createServer().listen(0, '127.0.0.1', () => {
        const { port } = server.address();
        server.close(() => resolve(port));
      });
    });
  });
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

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

// Puts the caret after the `spot`th anchor and arms the page-side watch for `typed` there.
const ARM = `
  const [spot, typed, anchor, afterAnchor] = arguments;
  const field = document.querySelector('textarea.md-editor');
  const preview = document.querySelector('.blog-content');
  field.focus();
  let at = -1;
  for (let n = 0; n <= spot; n++) {
    at = field.value.indexOf(anchor, at + 1);
    if (at < 0) throw new Error('the post is too short for spot ' + spot);
  }
  const caret = at + anchor.length;
  field.setSelectionRange(caret, caret);
  const bench = {
    expected: field.value.slice(0, caret) + typed + field.value.slice(caret),
    needle: anchor + typed + afterAnchor,
    caret: caret + typed.length,
    keys: [],
    inputs: 0,
  };
  const onKey = () => bench.keys.push(performance.now());
  const onInput = () => bench.inputs++;
  document.addEventListener('keydown', onKey, true);
  document.addEventListener('input', onInput, true);
  let previewChanged = true;
  const observer = new MutationObserver(() => { previewChanged = true; });
  observer.observe(preview, { childList: true, subtree: true, characterData: true });
  bench.done = new Promise((resolve) => {
    const check = () => {
      if (field.value === bench.expected && previewChanged) {
        previewChanged = false;
        if (preview.textContent.includes(bench.needle)) {
          const frame = performance.now();
          const channel = new MessageChannel();
          channel.port1.onmessage = () => {
            const painted = performance.now();
            observer.disconnect();
            document.removeEventListener('keydown', onKey, true);
            document.removeEventListener('input', onInput, true);
            resolve({
              shown: performance.timeOrigin + painted,
              sinceLastKey: painted - bench.keys[bench.keys.length - 1],
              frame: painted - frame,
              keys: bench.keys.length,
              inputs: bench.inputs,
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
  return document.activeElement === field;
`;

const AWAIT_SHOWN = `
  const done = arguments[arguments.length - 1];
  window.__bench.done.then(done, (e) => done({ error: String(e) }));
`;

// Whether the field still holds the expected text with the caret right after the typed keys.
const CHECK = `
  const field = document.querySelector('textarea.md-editor');
  const bench = window.__bench;
  return {
    text: field.value === bench.expected,
    length: field.value.length,
    expectedLength: bench.expected.length,
    caret: [field.selectionStart, field.selectionEnd],
    expectedCaret: bench.caret,
    focused: document.activeElement === field,
  };
`;

// Where a keystroke's page time goes: the preview's HTML parsed again, then the layout that the
// next key's editing forces, then a key's editing on a clean layout.
const BREAKDOWN = `
  const preview = document.querySelector('.blog-content');
  const field = document.querySelector('textarea.md-editor');
  const html = preview.innerHTML;
  void document.body.offsetHeight;
  const t0 = performance.now();
  preview.innerHTML = html;
  const t1 = performance.now();
  void document.body.offsetHeight;
  const t2 = performance.now();
  field.focus();
  document.execCommand('insertText', false, 'x');
  const t3 = performance.now();
  void document.body.offsetHeight;
  const t4 = performance.now();
  document.execCommand('delete');
  void document.body.offsetHeight;
  return { parse: t1 - t0, layout: t2 - t1, key: t3 - t2, keyLayout: t4 - t3, html: html.length };
`;

class Window {
  static async open(meter) {
    const port = await freePort();
    const driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
      env: { ...process.env, QUILL_E2E_BINARY: PROGRAM },
      stdio: ['ignore', 'pipe', 'pipe'],
      detached: true,
    });
    const window = new Window(driver);
    try {
      const base = `http://127.0.0.1:${port}`;
      await waitForDriver(base);
      const env = [`QUILL_BENCH_MODE=${MODE}`, `HOME=${HOME}`];
      if (meter) env.push('QUILL_BENCH_METER=1');
      window.session = await Session.start(base, LAUNCH, env);
      await window.session.call('POST', '/timeouts', { script: CATCH_UP_TIMEOUT_MS });
      await window.session.waitForElement('textarea.md-editor');
      await waitFor('the preview', () => window.session.execute(
        "return document.querySelector('.blog-content')?.childElementCount > 100;"));
      await window.session.painted();
      await window.focusField();
      return window;
    } catch (error) {
      await window.close();
      throw error;
    }
  }

  constructor(driver) {
    this.driver = driver;
    this.log = '';
    for (const stream of [driver.stdout, driver.stderr]) {
      stream.on('data', (chunk) => { this.log += chunk; });
    }
  }

  // Real X focus on the window and a real click in the field, so that xdotool's keys reach it.
  async focusField() {
    const id = await waitFor('the window', async () => {
      try {
        return (await xdotool('search', '--onlyvisible', '--name', `^${TITLE}$`)).split('\n')[0];
      } catch {
        return null; // xdotool exits 1 while nothing matches
      }
    });
    await xdotool('windowfocus', '--sync', id);
    const box = await this.session.execute(`
      const r = document.querySelector('textarea.md-editor').getBoundingClientRect();
      return [Math.round(r.left + r.width / 2), Math.round(r.top + 40)];`);
    // No --sync: it waits for the pointer to move, forever when it is already there.
    await xdotool('mousemove', '--window', id, String(box[0]), String(box[1]));
    await xdotool('click', '1');
    await waitFor('the field to take the focus', () => this.session.execute(
      "return document.activeElement === document.querySelector('textarea.md-editor');"));
  }

  // Types `typed` at spot `spot`; answers the catch-up times and the checks.
  async type(spot, typed) {
    const focused = await this.session.execute(ARM, [spot, typed, ANCHOR, AFTER_ANCHOR]);
    if (!focused) throw new Error('the field lost the focus');
    await new Promise((resolve) => setTimeout(resolve, 200));
    const bytesBefore = this.bytes();
    await run('xdotool', ['type', '--delay', String(KEY_DELAY_MS), typed]);
    const lastKey = wallNow();
    const shown = await this.session.call('POST', '/execute/async', { script: AWAIT_SHOWN, args: [] });
    if (shown.error) throw new Error(shown.error);
    await new Promise((resolve) => setTimeout(resolve, SETTLE_MS));
    const check = await this.session.execute(CHECK);
    const bytesAfter = this.bytes();
    return {
      ms: shown.shown - lastKey,
      pageMs: shown.sinceLastKey,
      keys: shown.keys,
      inputs: shown.inputs,
      check,
      bytes: bytesBefore && bytesAfter ? bytesAfter.map((v, i) => v - bytesBefore[i]) : null,
    };
  }

  async breakdown() {
    const runs = [];
    for (let n = 0; n < 5; n++) runs.push(await this.session.execute(BREAKDOWN));
    return {
      parse: median(runs.map((r) => r.parse)),
      layout: median(runs.map((r) => r.layout)),
      key: median(runs.map((r) => r.key)),
      keyLayout: median(runs.map((r) => r.keyLayout)),
      html: runs[0].html,
    };
  }

  // The program's running counts [up bytes, messages, down bytes, batches] when it meters.
  bytes() {
    const lines = [...this.log.matchAll(/^quill-bench-bytes (\d+) (\d+) (\d+) (\d+)$/gm)];
    return lines.length ? lines[lines.length - 1].slice(1).map(Number) : null;
  }

  problems() {
    return this.log.split('\n').filter((line) => /WARNING|CRITICAL/.test(line));
  }

  async close() {
    try {
      await this.session?.end();
    } catch {
      // the window may be gone already
    }
    try {
      process.kill(-this.driver.pid, 'SIGTERM');
    } catch {
      // already ended
    }
  }
}

function verdict(result, typed) {
  const { check } = result;
  const lost = result.keys !== typed.length || result.inputs !== typed.length || !check.text;
  const caret = check.caret[0] !== check.expectedCaret || check.caret[1] !== check.expectedCaret;
  const notes = [];
  if (lost) {
    notes.push(`KEYS LOST: ${result.keys} keydowns, ${result.inputs} inputs for ${typed.length}` +
      ` keys, field ${check.length} chars for ${check.expectedLength}`);
  }
  if (caret) notes.push(`CARET MOVED: at ${check.caret} instead of ${check.expectedCaret}`);
  if (!check.focused) notes.push('FOCUS LOST');
  return notes;
}

const fmt = (list) => list.map((t) => t.toFixed(0)).join(' ');
let failures = 0;

// The machine may be shared: the load says how far the figures are from an idle one.
console.log(`load average at start: ${loadavg().map((l) => l.toFixed(2)).join(' ')}`);
const window = await Window.open(false);
try {
  const times = { burst: [], single: [], burstPage: [], singlePage: [] };
  // Run 0 warms up and is not counted.
  for (let n = 0; n <= RUNS; n++) {
    const typed = burstText(n);
    const burst = await window.type(FIRST_SPOT + 2 * n, typed);
    const key = singleKey(n);
    const single = await window.type(FIRST_SPOT + 2 * n + 1, key);
    for (const [what, result, text] of [['burst', burst, typed], ['single', single, key]]) {
      const notes = verdict(result, text);
      if (notes.length) {
        failures++;
        console.log(`run ${n} ${what}: ${notes.join('; ')}`);
      }
    }
    if (n === 0) continue;
    times.burst.push(burst.ms);
    times.single.push(single.ms);
    times.burstPage.push(burst.pageMs);
    times.singlePage.push(single.pageMs);
  }
  console.log(`mode ${MODE}; burst of ${KEYS} keys ${KEY_DELAY_MS} ms apart, catch-up after the last key (ms): ${fmt(times.burst)}`);
  console.log(`one key alone, update shown after it (ms):                     ${fmt(times.single)}`);
  console.log(`  same, from the page's last keydown: burst ${fmt(times.burstPage)}; single ${fmt(times.singlePage)}`);
  const burst = median(times.burst);
  const single = median(times.single);
  const ratio = burst / single;
  console.log(`burst median: ${burst.toFixed(0)} ms, single median: ${single.toFixed(0)} ms` +
    ` (from the page's last keydown: ${median(times.burstPage).toFixed(0)} / ${median(times.singlePage).toFixed(0)} ms)`);
  console.log(`ratio: ${ratio.toFixed(2)}x (goal: at most ${GOAL}x, ${ratio <= GOAL ? 'met' : 'missed'})`);
  if (!failures) {
    console.log(`checks: in all ${RUNS + 1} runs every key arrived (keydowns, input events and the` +
      ' final text) and the caret stayed right after the typed text');
  }
  // It replaces the preview's content wholesale, which in blocks mode would undo the blocks.
  const parts = MODE === 'editor-blocks' ? null : await window.breakdown();
  if (parts) {
    console.log(`page cost of one preview (${parts.html} chars of HTML), medians of 5: innerHTML` +
      ` ${parts.parse.toFixed(0)} ms, forced layout after it ${parts.layout.toFixed(0)} ms;` +
      ` one character inserted in the field ${parts.key.toFixed(0)} ms, layout after it` +
      ` ${parts.keyLayout.toFixed(0)} ms`);
  }
  const problems = window.problems();
  if (problems.length) console.log(`log lines worth a look:\n  ${problems.slice(0, 10).join('\n  ')}`);
} finally {
  await window.close();
}

// Message sizes, in a window of their own: counting re-encodes every batch, which costs time.
const metered = await Window.open(true);
try {
  await metered.type(FIRST_SPOT, singleKey(0)); // warms up
  const burst = await metered.type(FIRST_SPOT + 2, burstText(0));
  const single = await metered.type(FIRST_SPOT + 4, singleKey(1));
  for (const [what, result, count] of [['burst', burst, KEYS], ['single key', single, 1]]) {
    if (!result.bytes) {
      console.log(`${what}: no byte counts in the program's output`);
      continue;
    }
    const [up, messages, down, batches] = result.bytes;
    console.log(`${what}: ${messages} page messages, ${up} bytes up (${(up / count).toFixed(0)}/key);` +
      ` ${batches} batches, ${down} bytes down (${(down / count).toFixed(0)}/key)`);
  }
} finally {
  await metered.close();
}
console.log(`load average at end: ${loadavg().map((l) => l.toFixed(2)).join(' ')}`);
if (failures) {
  console.log(`${failures} runs lost keys or moved the caret`);
  process.exitCode = 1;
}
