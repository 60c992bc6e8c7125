// Writing comforts in the real window: the editor footer's word count following the typing, the
// LinkedIn card's character count, and a queued LinkedIn post edited and saved into its file.
import assert from 'node:assert/strict';
import { mkdir, readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { before, describe, test } from 'node:test';

import { ARTIFACTS, DRIVER, selectRow, withApp } from './app.mjs';
import { waitFor, waitForDriver } from './webdriver.mjs';

const stored = {
  config: (paths) => ({ project_path: paths.project, provider: 'Claude', api_key: 'sk-e2e' }),
};

before(async () => {
  await mkdir(ARTIFACTS, { recursive: true });
  await waitForDriver(DRIVER);
});

describe('writing comforts', () => {
  test('the word count follows the typing; a queued LinkedIn post is counted, edited and saved',
    async () => {
      await withApp(stored, async (app, session) => {
        await selectRow(session, 'Marée haute');
        await waitFor('the count of the post', async () =>
          (await session.text('.word-count')) === '4 words · 1 min read (200 words/min)');
        await session.execute(`const v = document.querySelector('.md-editor .cm-content');
          v.focus(); document.getSelection().selectAllChildren(v);
          document.getSelection().collapseToEnd();`);
        await session.type('.md-editor .cm-content', ' Encore deux.');
        await waitFor('the count after typing', async () =>
          (await session.text('.word-count')) === '6 words · 1 min read (200 words/min)');
        await app.screenshot('editor-word-count');

        const tabs = await session.findAll('.topbar .mode-tabs button');
        await session.call('POST', `/element/${tabs[1]}/click`, {});
        await selectRow(session, 'Escale');
        await waitFor('the card count', async () =>
          (await session.text('.social-card .char-count')) === '19 / 3,000');
        await session.click('.linkedin-edit-button');
        await session.waitForElement('#linkedin-edit-text');
        await session.execute(`const t = document.getElementById('linkedin-edit-text');
          t.focus(); t.setSelectionRange(t.value.length - 1, t.value.length - 1);`);
        await session.type('#linkedin-edit-text', ' **Bienvenue** à bord.');
        await waitFor('the count while editing', async () =>
          (await session.text('.linkedin-editor .char-count')) === '37 / 3,000');
        await app.screenshot('linkedin-edit');
        await session.click('.linkedin-edit-actions .btn-primary');
        await waitFor('the saved card', async () =>
          (await session.find('.social-card-body strong')) !== null);
        assert.equal(await session.text('.social-card-body strong'), 'Bienvenue');
        const file = await readFile(
          join(app.paths.project, 'content/fr/linkedin/queue/escale.md'), 'utf8');
        assert.equal(file, '---\ntopic: "Escale"\ndate: 2024-05-11\nlang: fr\nstatus: draft\n' +
          '---\n\nUne escale au port. **Bienvenue** à bord.\n');
        await app.screenshot('linkedin-edited');
        await session.click('.btn-theme');
        await session.painted();
        await app.screenshot('linkedin-edited-other-theme');
      });
    });
});
