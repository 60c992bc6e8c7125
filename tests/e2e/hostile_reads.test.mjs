// A cloned folder holding files the app must not read whole: posts linked to /dev/zero, a FIFO,
// a post too large to open, one that is not UTF-8, a teaser linked to /dev/urandom and a project
// file that does not parse. The window opens at once, usable, and says why for each.
import assert from 'node:assert/strict';
import { mkdir, readFile, symlink, truncate, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { before, describe, test } from 'node:test';

import { ARTIFACTS, DRIVER, previewText, run, selectRow, withApp } from './app.mjs';
import { waitFor, waitForDriver } from './webdriver.mjs';

const BROKEN_PROJECT_FILE = 'site_name: Tidewater Journal\nauthor: [Tidewater Crew\n';

const hostile = {
  config: (paths) => ({ project_path: paths.project, provider: 'Claude', api_key: 'sk-e2e' }),
  prepare: async (paths) => {
    const queue = join(paths.project, 'content', 'fr', 'queue');
    await symlink('/dev/zero', join(queue, 'zero.md'));
    await run('mkfifo', [join(queue, 'pipe.md')]);
    await writeFile(join(queue, 'huge.md'), '');
    await truncate(join(queue, 'huge.md'), 17 * 1024 * 1024);
    await writeFile(join(queue, 'latin1.md'), Buffer.from('---\ntitle: Caf\xe9\n---\n', 'latin1'));
    await symlink('/dev/urandom', join(queue, 'maree-haute.social.json'));
    await writeFile(join(paths.project, 'quilltide.yaml'), BROKEN_PROJECT_FILE);
    await mkdir(ARTIFACTS, { recursive: true });
  },
};

// Each row's title and the reason it shows ('' for a post that was read).
const rowReasons = (session) => session.execute(`return [...document.querySelectorAll(
  ".post-item")].map((row) => [row.querySelector(".post-item-title").innerText,
  row.querySelector(".post-item-unreadable")?.innerText ?? "",
  [...row.querySelectorAll(".post-item-actions button")].map((b) => b.innerText).join(" ")]);`);

before(async () => {
  await waitForDriver(DRIVER);
});

describe('a hostile folder', () => {
  test('opens at once, lists each post with why it shows no text, names the project file',
    async () => {
      await withApp(hostile, async (app, session) => {
        const started = Date.now();
        await session.waitForElement('.post-item', 10_000);
        const rows = await waitFor('the queue', async () => {
          const found = await rowReasons(session);
          return found.length >= 5 ? found : null;
        });
        assert.ok(Date.now() - started < 10_000, `the lists took ${Date.now() - started} ms`);
        assert.deepEqual(rows, [
          ['huge.md', 'too large to open', '\u2715'],
          ['latin1.md', 'not valid UTF-8 text', '\u2715'],
          ['Marée haute', '', 'Publish Schedule\u2026 \u2715'],
          ['pipe.md', 'not a regular file', '\u2715'],
          ['zero.md', 'not a regular file', '\u2715'],
        ]);

        const problem = await session.text('.project-notice-problem p');
        assert.match(problem, /^quilltide\.yaml cannot be used: it is not valid YAML \(line \d+: .+\) — nothing was written\.$/);

        await selectRow(session, 'zero.md');
        await waitFor('the reason in the preview', async () => (await session.text(
          '.panel-right .post-unreadable')) === 'zero.md cannot be opened: not a regular file.');
        assert.equal(await session.find('.md-editor'), null, 'the editor opened the post');
        for (const theme of ['dark', 'light']) {
          await session.execute('document.body.className = arguments[0];', [theme]);
          await session.painted();
          await app.screenshot(`hostile-reads-${theme}`);
        }

        // The window goes on as usual: the readable post opens, with no teasers from the device.
        await selectRow(session, 'Marée haute');
        await session.waitForElement('.md-editor');
        await waitFor('the post in the preview', async () =>
          (await previewText(session)).includes('La mer monte vite.'));
        assert.equal(await session.find('.social-section'), null);
        assert.equal(await readFile(join(app.paths.project, 'quilltide.yaml'), 'utf8'),
          BROKEN_PROJECT_FILE);
      });
    });
});
