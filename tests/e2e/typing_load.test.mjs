// Keys typed into a form field, or into the source editor, on a machine kept busy by CPU hogs on
// every core: a click on the next field (or Tab) 0.3 s after the last key never takes keys typed
// before it. Under load the page gets keys late, after a click made later than them, so this is
// where they went astray.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFile, writeFile } from 'node:fs/promises';
import { availableParallelism } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  DRIVER, editorCaret, editorValue, focusWindow, llmServer, selectRow, withApp, xdotool,
} from './app.mjs';
import { waitFor, waitForDriver } from './webdriver.mjs';

const ROUNDS = 20;
// Busy loops per core, each in its own session: the kernel shares a core between sessions
// first, so one loop per core in the test's session would hardly slow the app at all.
const HOGS_PER_CORE = 10;
const FIELDS = ['.form input', '.form textarea'];
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

let hogs = [];
before(async () => {
  await waitForDriver(DRIVER);
  hogs = Array.from({ length: availableParallelism() * HOGS_PER_CORE }, () =>
    spawn('sh', ['-c', 'while :; do :; done'], { stdio: 'ignore', detached: true }));
});
after(() => {
  for (const hog of hogs) hog.kill('SIGKILL');
});

// The word of round `round`: letters of its own, so a key in the wrong field shows whose it is.
function word(round) {
  const letters = 'abcdefghijklmnopqrstuvwxyz';
  const length = 6 + (round % 5);
  return Array.from({ length }, (_, i) => letters[(round * 7 + i) % 26]).join('') + round;
}

const values = (session) => session.execute(
  'return arguments[0].map((s) => document.querySelector(s).value);', [FIELDS]);

// Each round types its word into the focused field (after Ctrl+A and BackSpace), one key every
// 30-60 ms, then 0.3 s after its last key moves to the other field with `next(round)`; once the
// page has caught up, the typed field holds the word and the other one what it held before.
async function rounds(app, session, next) {
  const server = app.server;
  const window = await focusWindow();
  await session.click(FIELDS[0]);
  const held = ['', ''];
  for (let round = 0; round < ROUNDS; round++) {
    const field = round % 2;
    const typed = word(round);
    const gap = 30 + ((round * 13) % 31);
    await focusWindow();
    await xdotool('key', 'ctrl+a', 'BackSpace');
    const started = Date.now();
    // xdotool waits half its delay after each press and half after each release.
    await xdotool('type', '--delay', String(gap * 2), typed);
    const lastKey = started + (typed.length - 1) * gap;
    await sleep(Math.max(0, lastKey + 300 - Date.now()));
    await next(round, window);
    held[field] = typed;
    const label = `round ${round} (${gap} ms a key)`;
    const seen = await waitFor(`${label} to reach the page`, async () => {
      const now = await values(session);
      return now[field] === typed ? now : null;
    }, 30_000, 50).catch(async (error) => {
      throw new Error(`${error.message}: the fields hold ${JSON.stringify(await values(session))}`);
    });
    assert.deepEqual(seen, held, label);
  }
  // What C++ holds is what the page shows: the generation asks for both texts.
  await waitFor('the generate button to enable', async () => !(await session.execute(
    'return document.querySelector(".btn-generate").disabled;')), 60_000);
  await session.click('.btn-generate');
  await waitFor('the request', () => server.requests.length > 0, 60_000);
  const prompt = JSON.stringify(server.requests[0].body);
  assert.ok(prompt.includes(`title: \\"${held[0]}\\"`), prompt);
  assert.ok(prompt.includes(`Summary / angle: ${held[1]}`), prompt);
}

async function withForm(body) {
  const server = await llmServer('# Un titre\n\nUn texte.');
  try {
    const options = {
      config: (paths) => ({ project_path: paths.project, provider: 'Claude', api_key: 'sk-e2e' }),
      env: { ANTHROPIC_BASE_URL: server.url },
    };
    await withApp(options, async (app, session) => {
      app.server = server;
      await body(app, session);
    });
  } finally {
    await server.close();
  }
}

describe('typing on a busy machine', { timeout: 900_000 }, () => {
  test('a click on the next field 0.3 s after the last key: every key in its own field',
    async () => {
      await withForm(async (app, session) => {
        const centres = await session.execute(`return arguments[0].map((s) => {
          const r = document.querySelector(s).getBoundingClientRect();
          return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)]; });`, [FIELDS]);
        await rounds(app, session, async (round, window) => {
          const [x, y] = centres[(round + 1) % 2];
          await xdotool('mousemove', '--window', window, String(x), String(y), 'click', '1');
        });
      });
    });

  test('Tab and Shift+Tab to the next field 0.3 s after the last key: every key in its own field',
    async () => {
      await withForm(async (app, session) => {
        await rounds(app, session, async (round, window) => {
          await xdotool('key', round % 2 === 0 ? 'Tab' : 'shift+Tab');
        });
      });
    });

  test('a click on the search field 0.3 s after the last key in the source editor: every key in '
    + 'the editor', async () => {
    const post = join('content', 'fr', 'queue', 'ancre.md');
    const options = {
      config: (paths) => ({ project_path: paths.project, provider: 'Claude', api_key: 'sk-e2e' }),
      prepare: (paths) => writeFile(join(paths.project, post),
        '---\ntitle: "L\'ancre"\ndate: "2024-06-01"\nstatus: "draft"\nlang: "fr"\n---\n\nFond.\n'),
    };
    await withApp(options, async (app, session) => {
      await selectRow(session, "L'ancre");
      await session.waitForElement('.md-editor');
      const search = await session.execute(`const r = document.querySelector(".list-search")
        .getBoundingClientRect(); return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];`);
      let expected = await editorValue(session);
      for (let round = 0; round < ROUNDS; round++) {
        const typed = word(round);
        const gap = 30 + ((round * 13) % 31);
        await editorCaret(session, expected.length);
        const window = await focusWindow();
        const started = Date.now();
        await xdotool('type', '--delay', String(gap * 2), typed);
        const lastKey = started + (typed.length - 1) * gap;
        await sleep(Math.max(0, lastKey + 300 - Date.now()));
        await xdotool('mousemove', '--window', window, String(search[0]), String(search[1]),
          'click', '1');
        expected += typed;
        const label = `round ${round} (${gap} ms a key)`;
        const held = async () => session.execute('return [document.querySelector(".md-editor")'
          + '.value, document.querySelector(".list-search").value];');
        const seen = await waitFor(`${label} to reach the editor`, async () => {
          const now = await held();
          return now[0] === expected ? now : null;
        }, 30_000, 50).catch(async (error) => {
          throw new Error(`${error.message}: editor and search hold ${JSON.stringify(await held())}`);
        });
        assert.deepEqual(seen, [expected, ''], label);
      }
      // What C++ holds is what the editor shows: saved, the file has every key.
      await editorCaret(session, expected.length);
      await focusWindow();
      await xdotool('key', 'ctrl+s');
      await waitFor('the save', async () =>
        (await readFile(join(app.paths.project, post), 'utf8')) === expected, 30_000);
    });
  });
});
