// Ctrl+J in the real window, with real keys (xdotool): a selection rewritten through the loopback
// stand-in, typing elsewhere while the proposal streams, Enter to accept it and one Ctrl+Z to
// undo it; the "Ask…" button with the caret in a paragraph, and Escape to reject.
import assert from 'node:assert/strict';
import { mkdir, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { before, describe, test } from 'node:test';

import {
  ARTIFACTS, DRIVER, editorCaret, editorValue, focusWindow, llmServer, selectRow, withApp,
  xdotool,
} from './app.mjs';
import { waitFor, waitForDriver } from './webdriver.mjs';

const PASSAGE = 'Le vieux phare veille sur la baie.';
const REWRITTEN = 'Le vieux phare garde la baie.';
const TEXT = `---\ntitle: "Le phare"\ndate: "2024-06-01"\nstatus: "draft"\nlang: "fr"\n---\n\n` +
  `${PASSAGE}\n\nDeuxième paragraphe.\n`;

const project = (server) => ({
  config: (paths) => ({ project_path: paths.project, provider: 'Claude', api_key: 'sk-e2e' }),
  env: { ANTHROPIC_BASE_URL: server.url },
  prepare: async (paths) => {
    await writeFile(join(paths.project, 'content/fr/queue', 'phare.md'), TEXT);
  },
});

const diffText = (session) => session.execute(
  'return document.querySelector(".ask-diff")?.innerText ?? null;');
const focused = (session) => session.execute(
  'return document.activeElement?.innerText ?? null;');

before(async () => {
  await mkdir(ARTIFACTS, { recursive: true });
  await waitForDriver(DRIVER);
});

describe('editing a selection', () => {
  test('Ctrl+J, Rewrite, typing while it streams, Enter accepts, one Ctrl+Z undoes', async () => {
    const pieces = ['Le vieux ', 'phare ', 'garde ', 'la baie.'];
    const server = await llmServer('', { pieces, delayMs: 400 });
    try {
      await withApp(project(server), async (app, session) => {
        await selectRow(session, 'Le phare');
        const from = TEXT.indexOf(PASSAGE);
        await session.execute(`const e = document.querySelector(".md-editor");
          e.focus(); e.select(arguments[0], arguments[1]);`, [from, from + PASSAGE.length]);
        await focusWindow();
        await xdotool('key', 'ctrl+j');
        await session.waitForElement('.ask-menu');
        await waitFor('the focus on Rewrite', async () => (await focused(session)) === 'Rewrite');
        await app.screenshot('ask-menu');
        await xdotool('key', 'Return');
        await waitFor('the first words', async () => /Le vieux/.test(await diffText(session) ?? ''),
          20_000);

        // Typing at the end of the post meanwhile: every key lands, the proposal stays.
        await editorCaret(session, TEXT.length);
        await xdotool('type', '--delay', '30', 'Fin.');
        await waitFor('the typing', async () => (await editorValue(session)) === `${TEXT}Fin.`);
        await session.waitForElement('.ask-accept', 20_000);
        assert.match(await diffText(session), /veille sur/);
        await app.screenshot('ask-proposal');
        await session.execute('document.querySelector(".ask-accept").focus();');
        await xdotool('key', 'Return');
        const accepted = `${TEXT.replace(PASSAGE, REWRITTEN)}Fin.`;
        await waitFor('the rewrite in the text', async () =>
          (await editorValue(session)) === accepted);
        assert.equal(await session.execute('return document.querySelector(".ask-panel");'), null);
        assert.equal(server.requests.length, 1);
        assert.match(server.requests[0].body.messages[0].content, /Passage:\nLe vieux phare veille/);

        await xdotool('key', 'ctrl+z');
        await waitFor('one Ctrl+Z to undo the rewrite alone', async () =>
          (await editorValue(session)) === `${TEXT}Fin.`);
        await xdotool('key', 'ctrl+shift+z');
        await waitFor('redo', async () => (await editorValue(session)) === accepted);
      });
    } finally {
      await server.close();
    }
  });

  test('"Ask…" takes the paragraph at the caret; Escape rejects and leaves the text', async () => {
    const server = await llmServer('Autre chose.');
    try {
      await withApp(project(server), async (app, session) => {
        await selectRow(session, 'Le phare');
        await editorCaret(session, TEXT.indexOf('phare veille'));
        await session.click('.md-editor .cm-ask-button');
        await session.waitForElement('.ask-menu');
        await session.click('.ask-menu > button:nth-child(2)'); // Shorten
        await session.waitForElement('.ask-accept', 20_000);
        assert.equal(await diffText(session), `${PASSAGE}Autre chose.`);
        // The other palette, for its screenshot.
        const theme = await session.execute('return document.body.className;');
        await session.click('.btn-theme');
        await waitFor('the other palette', async () =>
          (await session.execute('return document.body.className;')) !== theme);
        await session.painted();
        await app.screenshot('ask-proposal-other-palette');
        await session.execute('document.querySelector(".ask-accept").focus();');
        await focusWindow();
        await xdotool('key', 'Escape');
        await waitFor('the panel to close', async () =>
          (await session.execute('return document.querySelector(".ask-panel");')) === null);
        assert.equal(await editorValue(session), TEXT);
        assert.match(server.requests[0].body.messages[0].content, /Shorten this passage/);
      });
    } finally {
      await server.close();
    }
  });
});
