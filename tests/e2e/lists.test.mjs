// The post lists at scale and from the keyboard, in the real window: a 10,000-post blog scrolled
// to its end, the search (Ctrl+K, Escape) and publishing from a filtered list, F6 between the
// panels, and Undo after ✕.
import assert from 'node:assert/strict';
import { mkdir, readFile, stat, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { before, describe, test } from 'node:test';

import {
  ARTIFACTS, DRIVER, clickRowButton, focusWindow, rowTitles, sectionLabels, withApp, xdotool,
} from './app.mjs';
import { waitFor, waitForDriver } from './webdriver.mjs';

const PUBLISHED_FR = 'content/fr/blog';
const QUEUE_FR = 'content/fr/queue';
const MANY = 10_000;

const config = (paths) => ({ project_path: paths.project, provider: 'Claude', api_key: null });

function post(title, date, status) {
  return `---\ntitle: "${title}"\ndate: "${date}"\nstatus: "${status}"\nlang: "fr"\n---\n\n${title}.\n`;
}

// Day `i` after 2000-01-01, as a calendar date.
function day(i) {
  return new Date(Date.UTC(2000, 0, 1 + i)).toISOString().slice(0, 10);
}

const focused = (session) => session.execute(`const e = document.activeElement;
  return e === null || e === document.body ? '' : e.className + ':' + e.innerText;`);
const status = (session) =>
  session.execute('return document.querySelector(".list-status")?.innerText ?? "";');

before(async () => {
  await mkdir(ARTIFACTS, { recursive: true });
  await waitForDriver(DRIVER);
});

describe('post lists', () => {
  test('a 10,000-post blog opens with a few rows in the page and scrolls to its last post', async () => {
    const prepare = async (paths) => {
      const writes = [];
      for (let i = 0; i < MANY; i++) {
        const name = `post-${String(i).padStart(5, '0')}.md`;
        writes.push(writeFile(join(paths.project, PUBLISHED_FR, name),
          post(`Post ${String(i).padStart(5, '0')}`, day(i), 'published')));
      }
      await Promise.all(writes);
    };
    await withApp({ config, prepare }, async (app, session) => {
      await waitFor('the rows', async () => (await rowTitles(session)).length > 0, 60_000);
      const labels = await sectionLabels(session);
      assert.ok(labels.some((l) => l.startsWith(`published (${MANY})`)), JSON.stringify(labels));
      const drawn = await session.execute('return document.querySelectorAll(".post-item").length;');
      assert.ok(drawn < 100, `${drawn} rows in the page`);

      // Dragged to the bottom: the rows there come in, and the last one is in view.
      const lastInView = () => session.execute(`
        const list = document.querySelector('.post-lists');
        list.scrollTop = list.scrollHeight;
        const rows = [...list.querySelectorAll('.post-item')];
        const last = rows.at(-1);
        if (!last || last.getAttribute('aria-posinset') !== last.getAttribute('aria-setsize')) return null;
        const box = last.getBoundingClientRect();
        const view = list.getBoundingClientRect();
        return box.top >= view.top && box.bottom <= view.bottom + 1
          ? last.querySelector('.post-item-title').innerText : null;`);
      const lastTitle = await waitFor('the last row in view', lastInView);
      assert.equal(lastTitle, 'Post 09999');
      await app.screenshot('lists-10000-end');

      const items = await session.findAll('.post-item');
      await session.call('POST', `/element/${items.at(-1)}/click`, {});
      await waitFor('the last post selected', async () =>
        (await session.text('.post-item.selected .post-item-title')) === 'Post 09999');
      assert.equal(await session.execute(
        'return document.querySelectorAll(".post-item").length < 100;'), true);
    });
  });

  test('Ctrl+K searches, publishing from a filtered list says so and keeps the focus in the list',
    async () => {
      const prepare = async (paths) => {
        for (const [name, title] of [['ete.md', 'Été au port'], ['hiver.md', 'Hiver au port'],
          ['fete.md', 'Fête des voiles']]) {
          await writeFile(join(paths.project, QUEUE_FR, name), post(title, '2024-06-01', 'draft'));
        }
      };
      await withApp({ config, prepare }, async (app, session) => {
        await session.waitForElement('.post-item');
        await focusWindow();
        await xdotool('key', 'ctrl+k');
        await waitFor('the search field focused', async () =>
          (await focused(session)).startsWith('list-search'));
        await xdotool('type', '--delay', '30', 'port');
        await waitFor('two rows', async () =>
          JSON.stringify((await rowTitles(session)).sort()) ===
          JSON.stringify(['Hiver au port', 'Été au port'].sort()));
        const labels = await sectionLabels(session);
        assert.match(labels[0], /^queue \(2 of \d+\)$/);

        // Nothing matches: a line says so.
        await xdotool('type', 'zzz');
        await waitFor('the empty line', async () =>
          (await session.execute('return document.querySelector(".list-empty")?.innerText ?? "";'))
            === 'No post matches “portzzz”.');
        await xdotool('key', 'Escape');
        await waitFor('the search cleared', async () =>
          (await session.execute('return document.querySelector(".list-search").value;')) === '');

        await xdotool('type', '--delay', '30', 'ete');
        await waitFor('accents ignored', async () =>
          JSON.stringify((await rowTitles(session)).sort()) === JSON.stringify(['Été au port', 'Fête des voiles'].sort()));
        const [first, second] = await rowTitles(session);
        await clickRowButton(session, first, 'Publish');
        await waitFor('the status', async () => (await status(session)) === `Published: ${first}`, 30_000);
        await stat(join(app.paths.project, PUBLISHED_FR, first === 'Été au port' ? 'ete.md' : 'fete.md'));
        await waitFor('the focus on the row left', async () =>
          (await focused(session)) === `post-item-title:${second}`);
        await app.screenshot('lists-published-from-search');
      });
    });

  test('F6 goes round the list, the editor and the preview; Enter twice opens a post for editing',
    async () => {
      await withApp({ config }, async (app, session) => {
        await session.waitForElement('.post-item');
        await focusWindow();
        await session.execute('document.querySelector(".post-item-title[tabindex=\'0\']").focus();');
        const title = (await focused(session)).replace(/^post-item-title:/, '');
        await xdotool('key', 'Return');
        await waitFor('the row selected', async () =>
          (await session.text('.post-item.selected .post-item-title')) === title);
        await xdotool('key', 'Return');
        const region = () => session.execute(
          'return document.activeElement?.closest("[data-region]")?.getAttribute("data-region") ?? "";');
        await waitFor('the editor focused', async () =>
          (await region()) === 'editing' &&
          (await session.execute('return !!document.activeElement.closest(".md-editor");')));
        await xdotool('key', 'F6');
        await waitFor('the preview', async () => (await region()) === 'preview');
        await xdotool('key', 'F6');
        await waitFor('back to the list, on the row', async () =>
          (await focused(session)) === `post-item-title:${title}`);
        await xdotool('key', 'shift+F6');
        await waitFor('Shift+F6 goes back', async () => (await region()) === 'preview');
        await xdotool('key', 'shift+F6');
        await waitFor('the editor again', async () => (await region()) === 'editing');
      });
    });

  test('✕ moves a post to the trash and Undo brings it back with its teaser', async () => {
    const prepare = async (paths) => {
      await writeFile(join(paths.project, QUEUE_FR, 'jeter.md'), post('À jeter', '2024-06-02', 'draft'));
      await writeFile(join(paths.project, QUEUE_FR, 'jeter.social.json'),
        JSON.stringify({ linkedin: 'L', twitter: 'T' }));
    };
    await withApp({ config, prepare }, async (app, session) => {
      await session.waitForElement('.post-item');
      const file = join(app.paths.project, QUEUE_FR, 'jeter.md');
      const original = await readFile(file, 'utf8');
      await clickRowButton(session, 'À jeter', '✕');
      await waitFor('the row gone', async () => !(await rowTitles(session)).includes('À jeter'));
      assert.equal(await status(session), 'Moved to the trash.');
      await assert.rejects(stat(file), { code: 'ENOENT' });
      await app.screenshot('lists-undo-offered');
      const undo = await session.waitForElement('.list-status-line .btn-undo');
      await session.call('POST', `/element/${undo}/click`, {});
      await waitFor('the row back', async () => (await rowTitles(session)).includes('À jeter'));
      assert.equal(await readFile(file, 'utf8'), original);
      await stat(join(app.paths.project, QUEUE_FR, 'jeter.social.json'));
    });
  });
});

describe('status lines', () => {
  test('a status appearing moves no row and no button', async () => {
    const prepare = async (paths) => {
      await writeFile(join(paths.project, QUEUE_FR, 'a-reste.md'), post('Reste', '2024-06-01', 'draft'));
      await writeFile(join(paths.project, QUEUE_FR, 'z-jeter.md'), post('À jeter', '2024-06-02', 'draft'));
    };
    const where = (session, selector) => session.execute(`
      const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
      return [r.left, r.top, r.width, r.height].map(Math.round).join(',');`);
    await withApp({ config, prepare }, async (app, session) => {
      await session.waitForElement('.post-item');
      const row = '.post-item:first-of-type .btn-publish, .post-item:first-of-type button';
      const rowBefore = await where(session, row);
      const generateBefore = await where(session, '.btn-generate');
      await clickRowButton(session, 'À jeter', '✕');
      await waitFor('the status', async () => (await status(session)) === 'Moved to the trash.');
      assert.equal(await where(session, row), rowBefore, 'the first row');

      await session.type('.form input', 'Un titre');
      await session.type('.form textarea', 'Un angle');
      await waitFor('Generate enabled', async () => !(await session.execute(
        'return document.querySelector(".btn-generate").disabled;')));
      await session.click('.btn-generate');
      await waitFor('the form status', async () =>
        (await session.text('.form .status-msg')).startsWith('No API key configured'));
      assert.equal(await where(session, '.btn-generate'), generateBefore, 'Generate');
      await app.screenshot('status-lines-in-place');
    });
  });
});
