// Keys typed in a 200 KB table row, in the app's source editor. Started by bench/table_row.sh,
// which provides the display and the paths.
//
// Each key is timed in the page from its keydown event to the end of the first animation frame
// at which the editor's caret has moved past it and the line on screen shows it (a message
// posted from the frame callback runs once the frame is rendered). Memory is the peak resident
// size (VmHWM) of the app and of its web processes, read at the end.
import { readdir, readFile } from 'node:fs/promises';
import { loadavg } from 'node:os';

import { waitFor } from '../tests/e2e/webdriver.mjs';
import { AppWindow, median, run, sleep } from './app_window.mjs';

const KEYS = Number(process.env.QUILL_BENCH_KEYS ?? 20);
const CELLS = Number(process.env.QUILL_BENCH_CELLS ?? 50_000);
const KEY_GOAL_MS = 50;
const MEMORY_GOAL = 500 * 2 ** 20;
const TITLE = 'Tableau';
const LETTERS = 'qwertyuiopasdfghjklzxcvbnm';
// The pause before each key: spread over the time the preview of the key before takes.
const pause = (k) => 50 + ((k * 73) % 351);

const table = `|${' h |'.repeat(CELLS)}\n|${'-|'.repeat(CELLS)}\n|${' x |'.repeat(CELLS)}\n`;
const text = `---\ntitle: "${TITLE}"\ndate: "2024-06-01"\nstatus: "draft"\nlang: "fr"\n---\n\n` +
  `${table}\n`;
// Right after the body row's last pipe.
const AT = text.lastIndexOf(' x |') + 4;

// Arms the watch for the next key, typed at the caret `at`: `needle` is the line's text around
// the caret once it is in.
const ARM_KEY = `
  const [at, needle] = arguments;
  const editor = document.querySelector('quill-editor.md-editor');
  const caret = editor.selection;
  if (caret[0] !== at || caret[1] !== at) throw new Error('the caret is at ' + caret);
  window.__key = new Promise((resolve) => {
    const onKey = () => {
      document.removeEventListener('keydown', onKey, true);
      const down = performance.now();
      const check = () => {
        const line = editor.querySelector('.cm-activeLine');
        if (editor.selection[0] === at + 1 && line !== null && line.textContent.includes(needle)) {
          const channel = new MessageChannel();
          channel.port1.onmessage = () => resolve(performance.now() - down);
          channel.port2.postMessage(null);
          return;
        }
        requestAnimationFrame(check);
      };
      requestAnimationFrame(check);
    };
    document.addEventListener('keydown', onKey, true);
  });
  return editor.contains(document.activeElement);
`;

const AWAIT_KEY = `
  const done = arguments[arguments.length - 1];
  window.__key.then(done, (e) => done({ error: String(e) }));
`;

// The peak resident bytes of `root` and its web processes.
async function peakMemory(root) {
  const parents = new Map();
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = await readFile(`/proc/${entry}/stat`, 'utf8');
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // gone meanwhile
    }
  }
  const under = (pid) => pid === root || (parents.has(pid) && pid > 1 && under(parents.get(pid)));
  let total = 0;
  for (const pid of parents.keys()) {
    if (!under(pid)) continue;
    const status = await readFile(`/proc/${pid}/status`, 'utf8').catch(() => '');
    const name = status.match(/^Name:\s+(.*)$/m)?.[1];
    if (pid === root || name === 'WebKitWebProces') {
      total += Number(status.match(/^VmHWM:\s+(\d+) kB/m)?.[1] ?? 0) * 1024;
    }
  }
  return total;
}

async function appPid() {
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const comm = await readFile(`/proc/${entry}/comm`, 'utf8').catch(() => '');
    if (comm.trim() === 'quilltide') return Number(entry);
  }
  return null;
}

const mib = (bytes) => `${Math.round(bytes / 2 ** 20)}MiB`;

console.log(`load average at start: ${loadavg().map((l) => l.toFixed(2)).join(' ')}`);
console.log(`post: ${Buffer.byteLength(text)} bytes, a body row of ${CELLS} cells`);
const window = await AppWindow.open([['tableau.md', text]]);
let failures = 0;
try {
  const pid = await appPid();
  await window.click(await window.row(TITLE));
  await waitFor('the table in the preview', () => window.execute(`const host = document
    .querySelector('.preview-content.blog-content');
    return (host?.shadowRoot?.lastChild ?? host)?.querySelector('table') !== null;`), 30_000);
  await window.execute(`const e = document.querySelector("quill-editor.md-editor");
    e.focus(); e.select(arguments[0], arguments[0]);`, [AT]);
  await window.focusWindow();
  await sleep(500);
  const keys = [];
  let typed = '';
  for (let k = 0; k < KEYS; k++) {
    const letter = LETTERS[k % LETTERS.length];
    const focused = await window.execute(ARM_KEY, [AT + typed.length, `x |${typed}${letter}`]);
    if (!focused) throw new Error('the editor lost the focus');
    await sleep(pause(k));
    await run('xdotool', ['type', letter]);
    const ms = await window.executeAsync(AWAIT_KEY);
    if (typeof ms !== 'number') throw new Error(`key ${k}: ${ms.error}`);
    typed += letter;
    keys.push(ms);
    console.log(`key ${k} after ${pause(k)} ms: ${ms.toFixed(1)} ms`);
  }
  const expected = text.slice(0, AT) + typed + text.slice(AT);
  const whole = await window.execute(
    'return document.querySelector("quill-editor.md-editor").value === arguments[0];', [expected]);
  if (!whole) failures++;
  // The last key's preview, laid out, is in the peak.
  await sleep(1000);
  await window.session.painted();
  const memory = pid ? await peakMemory(pid) : NaN;
  const keyMax = Math.max(...keys);
  const problems = window.problems();
  if (problems.length) console.log(`log lines worth a look:\n  ${problems.slice(0, 10).join('\n  ')}`);
  console.log(`table-row cells=${CELLS} keys=${KEYS} key-median=${median(keys).toFixed(1)}ms` +
    ` key-max=${keyMax.toFixed(1)}ms (goal < ${KEY_GOAL_MS}: ${keyMax < KEY_GOAL_MS ? 'met' : 'MISSED'})` +
    ` memory-peak=${mib(memory)} (goal < ${mib(MEMORY_GOAL)}: ${memory < MEMORY_GOAL ? 'met' : 'MISSED'})` +
    ` lost=${whole ? 0 : 1}`);
} finally {
  await window.close();
}
console.log(`load average at end: ${loadavg().map((l) => l.toFixed(2)).join(' ')}`);
if (failures) process.exitCode = 1;
