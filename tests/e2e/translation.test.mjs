// Translations in the real window against a loopback LLM server: a French post translated into
// the English queue, its row's "EN ✓", the English row's notice once the French text changes,
// and "Update translation" putting only the changed block into the English editor; a translation
// stopped midway and queued anyway.
import assert from 'node:assert/strict';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { before, describe, test } from 'node:test';

import {
  ARTIFACTS, DRIVER, editorCaret, editorValue, focusWindow, llmServer, previewText, rowTitles,
  selectRow, withApp, xdotool,
} from './app.mjs';
import { waitFor, waitForDriver } from './webdriver.mjs';

const QUEUE_FR = 'content/fr/queue';
const QUEUE_EN = 'content/en/queue';
const BODY = '# Marées\n\nLa mer monte.\n\n```\nne pas traduire\n```\n';
const SOURCE = '---\ntitle: "Les marées"\ndescription: "Sur la mer"\ndate: "2024-06-01"\n' +
  `status: "draft"\nlang: "fr"\n---\n\n${BODY}`;
// The pieces sent: the title, the description, the heading and the paragraph.
const REPLY = '<<<1>>>\nThe tides\n<<<2>>>\nOn the sea\n<<<3>>>\nTides\n<<<4>>>\nThe sea rises.\n';

const TEASERS = '{"linkedin": "Tides, in English.", "twitter": "Tides."}';

const stored = (extra = {}) => ({
  config: (paths) => ({ project_path: paths.project, provider: 'Claude', api_key: 'sk-e2e' }),
  prepare: (paths) => writeFile(join(paths.project, QUEUE_FR, 'marees.md'), SOURCE),
  ...extra,
});

async function clickButton(session, scope, label) {
  const labels = await session.execute(
    'return [...document.querySelectorAll(arguments[0])].map((b) => b.innerText);', [scope]);
  const index = labels.indexOf(label);
  if (index < 0) throw new Error(`no "${label}" in ${JSON.stringify(labels)}`);
  const buttons = await session.findAll(scope);
  await session.call('POST', `/element/${buttons[index]}/click`, {});
}

const barStatus = (session) => session.execute(
  'return document.querySelector(".translation-bar .status-msg")?.innerText ?? "";');
const rowText = (session, title) => session.execute(
  'const row = [...document.querySelectorAll(".post-item")].find((r) => ' +
  'r.querySelector(".post-item-title")?.innerText === arguments[0]);' +
  'return row?.innerText ?? "";', [title]);

before(async () => {
  await mkdir(ARTIFACTS, { recursive: true });
  await waitForDriver(DRIVER);
});

describe('translation', () => {
  test('a post translated into the English queue, its "EN ✓", the drift notice and the update',
    async () => {
      const server = await llmServer(REPLY, {
        replies: [TEASERS, '<<<3>>>\nThe sea rises. Again.\n'],
      });
      // This project writes teasers, for the translation as for a generated post.
      const withTeasers = async (paths) => {
        await writeFile(join(paths.project, QUEUE_FR, 'marees.md'), SOURCE);
        const file = join(paths.project, 'quilltide.yaml');
        await writeFile(file, (await readFile(file, 'utf8'))
          .replace('social_enabled: false', 'social_enabled: true'));
      };
      try {
        await withApp(stored({ env: { ANTHROPIC_BASE_URL: server.url }, prepare: withTeasers }),
          async (app, session) => {
          await selectRow(session, 'Les marées');
          await waitFor('"Translate to English"', async () =>
            (await session.execute('return [...document.querySelectorAll(".btn-translate")]' +
              '.map((b) => b.innerText);')).includes('Translate to English'));
          await clickButton(session, '.btn-translate', 'Translate to English');
          await waitFor('"Saved: the-tides.md + social posts"', async () =>
            (await barStatus(session)) === 'Saved: the-tides.md + social posts', 20_000);
          assert.deepEqual(JSON.parse(await readFile(
            join(app.paths.project, QUEUE_EN, 'the-tides.social.json'), 'utf8')),
          JSON.parse(TEASERS));
          assert.match(server.requests[1].body.system, /English/);

          const saved = await readFile(join(app.paths.project, QUEUE_EN, 'the-tides.md'), 'utf8');
          assert.match(saved, /^title: "The tides"$/m);
          assert.match(saved, /^description: "On the sea"$/m);
          assert.match(saved, /^lang: "en"$/m);
          assert.match(saved, /^translation_of: "fr:marees.md"$/m);
          assert.ok(saved.endsWith('# Tides\n\nThe sea rises.\n\n```\nne pas traduire\n```\n'),
            saved);
          const prompt = server.requests[0].body.messages[0].content;
          assert.ok(!prompt.includes('ne pas traduire'), 'code is never sent');

          await waitFor('the French row\'s "EN ✓"', async () =>
            (await rowText(session, 'Les marées')).includes('EN ✓'));
          await app.screenshot('translation-source-row');
          // Translated: the English version is opened, not made again.
          assert.deepEqual(await session.execute('return [...document.querySelectorAll(' +
            '".btn-translate")].map((b) => b.innerText);'), []);
          await clickButton(session, '.btn-open-version', 'Open the English version');
          await waitFor('the English version in the editor', async () =>
            (await editorValue(session)).includes('title: "The tides"'));

          await clickButton(session, '.lang-tabs button', 'EN');
          await waitFor('the translation in the English queue', async () =>
            (await rowTitles(session)).includes('The tides'));
          assert.ok(!(await rowText(session, 'The tides')).includes('changed since'));
          await app.screenshot('translation-english-queue');

          // The French text changes and is saved.
          await clickButton(session, '.lang-tabs button', 'FR');
          await selectRow(session, 'Les marées');
          const before = await editorValue(session);
          await editorCaret(session, before.indexOf('La mer monte.') + 'La mer monte.'.length);
          await focusWindow();
          await xdotool('type', '--delay', '20', ' Encore.');
          await waitFor('the keys in the editor', async () =>
            (await editorValue(session)).includes('La mer monte. Encore.'));
          await clickButton(session, '.editor-wrap button', 'Save changes');
          await waitFor('"Saved."', async () => (await session.text('.status-msg')) === 'Saved.');

          await clickButton(session, '.lang-tabs button', 'EN');
          await waitFor('the drift notice', async () =>
            (await rowText(session, 'The tides'))
              .includes('French source changed since translation'));
          await app.screenshot('translation-drift');
          await session.click('.btn-theme');
          await session.painted();
          await app.screenshot('translation-drift-other-theme');

          await selectRow(session, 'The tides');
          const translated = await editorValue(session);
          await waitFor('"Open the French version"', async () =>
            (await session.execute('return [...document.querySelectorAll(".btn-open-version")]' +
              '.map((b) => b.innerText);')).includes('Open the French version'));
          await clickButton(session, '.btn-update-translation', 'Update translation');
          await waitFor('the update in the editor', async () =>
            (await editorValue(session)).includes('The sea rises. Again.'), 20_000);
          const updated = await editorValue(session);
          assert.ok(updated.includes('# Tides\n\nThe sea rises. Again.\n\n```\nne pas traduire'),
            updated);
          const sent = server.requests[2].body.messages[0].content;
          assert.ok(sent.includes('La mer monte. Encore.'));
          assert.ok(!sent.includes('Marées'), 'the unchanged heading is not sent');
          await waitFor('the preview to follow', async () =>
            (await previewText(session)).includes('Again.'));
          await app.screenshot('translation-updated');

          // The update is one edit: one Ctrl+Z takes it back whole.
          await session.click('quill-editor');
          await focusWindow();
          await xdotool('key', 'ctrl+z');
          await waitFor('the undo', async () =>
            (await editorValue(session)) === translated, 10_000);
        });
      } finally {
        await server.close();
      }
    });

  test('a translation stopped midway keeps the French text where none came, on "Queue anyway"',
    async () => {
      const pieces = ['<<<1>>>\nThe tides\n', '<<<2>>>\nOn the sea\n',
        ...Array.from({ length: 40 }, () => '')];
      const server = await llmServer('', { pieces, delayMs: 150, endless: true });
      try {
        await withApp(stored({ env: { ANTHROPIC_BASE_URL: server.url } }), async (app, session) => {
          await selectRow(session, 'Les marées');
          await waitFor('"Translate to English"', async () =>
            (await session.findAll('.btn-translate')).length > 0);
          await clickButton(session, '.btn-translate', 'Translate to English');
          await waitFor('Stop', async () =>
            (await session.findAll('.translation-bar .btn-stop')).length > 0, 20_000);
          await waitFor('the stream in the preview', async () =>
            (await previewText(session)).includes('La mer monte.'));
          await app.screenshot('translation-streaming');
          await session.click('.translation-bar .btn-stop');
          await waitFor('the stop', async () =>
            (await barStatus(session)).startsWith('Stopped after'));
          await waitFor('the connection to close', async () => server.openConnections() === 0);
          await session.click('.translation-bar .btn-queue-anyway');
          await waitFor('"Saved: the-tides.md"', async () =>
            (await barStatus(session)).startsWith('Saved: the-tides.md'), 20_000);
          const saved = await readFile(join(app.paths.project, QUEUE_EN, 'the-tides.md'), 'utf8');
          assert.match(saved, /^title: "The tides"$/m);
          assert.ok(saved.endsWith(BODY), saved);
        });
      } finally {
        await server.close();
      }
    });
});
