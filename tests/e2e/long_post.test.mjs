// A long post in the real window: its preview renders while the window goes on answering, says
// "Preview updating…" until the newest text is drawn, and typing is never held up by it.
import assert from 'node:assert/strict';
import { mkdir, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { before, describe, test } from 'node:test';

import {
  ARTIFACTS, DRIVER, editorCaret, editorValue, focusWindow, inPreview, selectRow, withApp,
  xdotool,
} from './app.mjs';
import { waitFor, waitForDriver } from './webdriver.mjs';

const QUEUE_FR = 'content/fr/queue';

// A one-column table whose rows each hold a hundred cells: every cell is parsed, one is drawn,
// so the render is slow for its size while the page stays small.
function slowBody(bytes) {
  const row = `${'| a '.repeat(100)}|\n`;
  let body = '# Longue\n\n| Colonne |\n|---|\n';
  while (body.length < bytes) body += row;
  return `${body}\nFin du texte.\n`;
}

const post = (title, body) =>
  `---\ntitle: "${title}"\ndate: "2024-06-01"\nstatus: "draft"\nlang: "fr"\n---\n\n${body}`;

before(async () => {
  await mkdir(ARTIFACTS, { recursive: true });
  await waitForDriver(DRIVER);
});

describe('long post', () => {
  test('the preview catches up with typing, saying it is behind meanwhile', async () => {
    const options = {
      config: (paths) => ({ project_path: paths.project, provider: 'Claude', api_key: 'sk-e2e' }),
      prepare: (paths) => writeFile(join(paths.project, QUEUE_FR, 'longue.md'),
        post('Longue', slowBody(4 * 1024 * 1024))),
    };
    await withApp(options, async (app, session) => {
      await selectRow(session, 'Longue');
      const behind = () => session.execute(
        'return document.querySelector(".preview-behind")?.innerText ?? null;');
      assert.equal(await behind(), 'Preview updating\u2026');
      await app.screenshot('long-post-behind');
      await waitFor('the long post drawn', async () => (await behind()) === null &&
        inPreview(session, 'return root.textContent.includes("Fin du texte.");'), 30_000);
      await app.screenshot('long-post-drawn');

      // Keys typed while a render runs all reach the editor at once; the preview follows.
      await editorCaret(session, (await editorValue(session)).length);
      await focusWindow();
      const started = Date.now();
      await xdotool('type', '--delay', '30', 'Encore');
      await waitFor('the keys in the editor', async () =>
        (await editorValue(session)).endsWith('Encore'), 5_000);
      const typed = Date.now() - started;
      await waitFor('the keys in the preview', async () => (await behind()) === null &&
        inPreview(session, 'return root.textContent.includes("Encore");'), 30_000);
      assert.ok(typed < 3_000, `typing took ${typed} ms`);
    });
  });
});
