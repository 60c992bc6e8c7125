// A cloned blog that reaches outside its folder, in the real window: a `_posts` linked to a folder
// elsewhere is named and left out until allowed in Project settings; a post in a folder linked
// outside is refused at Save; a post that is a link to a file outside opens read-only. The
// outside tree is compared byte for byte before and after.
import assert from 'node:assert/strict';
import { mkdir, readdir, readFile, readlink, rm, symlink, writeFile } from 'node:fs/promises';
import { join, relative } from 'node:path';
import { before, describe, test } from 'node:test';

import {
  ARTIFACTS, DRIVER, editorCaret, editorValue, focusWindow, rowTitles, selectRow, withApp, xdotool,
} from './app.mjs';
import { waitFor, waitForDriver } from './webdriver.mjs';

const FAR = '---\ntitle: "Far Harbour"\ndate: 2024-01-01\n---\n\nFar away.\n';
const NEAR = '---\ntitle: "Near Quay"\ndate: 2024-02-01\n---\n\nClose by.\n';

// Every entry below `dir` with its bytes (or its link's text), for a before/after comparison.
async function treeOf(dir) {
  const out = {};
  for (const entry of await readdir(dir, { recursive: true, withFileTypes: true })) {
    const path = join(entry.parentPath, entry.name);
    const name = relative(dir, path);
    if (entry.isSymbolicLink()) out[name] = `link ${await readlink(path)}`;
    else if (entry.isFile()) out[name] = `file ${await readFile(path, 'utf8')}`;
    else out[name] = 'folder';
  }
  return out;
}

// A Jekyll blog in the project's place, and a folder beside the project for what is outside;
// `link(paths)` makes the links into it.
const jekyll = (link) => ({
  config: (paths) => ({ project_path: paths.project, provider: 'Claude', api_key: 'sk-e2e' }),
  prepare: async (paths) => {
    await rm(paths.project, { recursive: true, force: true });
    await mkdir(join(paths.project, '_drafts'), { recursive: true });
    await writeFile(join(paths.project, '_config.yml'), 'title: Harbour Log\n');
    await mkdir(join(paths.dir, 'outside', 'posts'), { recursive: true });
    await writeFile(join(paths.dir, 'outside', 'posts', '2024-01-01-far-harbour.md'), FAR);
    await link(paths);
  },
});

const outside = (app) => join(app.paths.dir, 'outside');
const status = (session) => session.execute(
  'return document.querySelector(".editor-wrap .status-msg")?.innerText ?? "";');
const notices = (session) => session.execute(
  'return [...document.querySelectorAll(".project-notice-outside > p")].map((p) => p.innerText);');

async function typeAtEnd(session, keys) {
  const before = await editorValue(session);
  await editorCaret(session, before.length);
  await focusWindow();
  await xdotool('type', '--delay', '20', keys);
  await waitFor(`"${keys}" in the editor`, async () => (await editorValue(session)) === before + keys);
}

before(async () => {
  await mkdir(ARTIFACTS, { recursive: true });
  await waitForDriver(DRIVER);
});

describe('writes outside the project', () => {
  test('a _posts linked outside is named, left out, and used once allowed', async () => {
    const setup = jekyll(async (paths) => {
      await writeFile(join(paths.project, '_drafts', 'near-quay.md'), NEAR);
      await symlink('../outside/posts', join(paths.project, '_posts'));
    });
    await withApp(setup, async (app, session) => {
      const before = await treeOf(outside(app));
      await waitFor('the notice', async () => (await notices(session)).length === 1);
      assert.deepEqual(await notices(session),
        ['quilltide.yaml names a folder outside the project: _posts \u2014 it is not used.']);
      assert.ok(!(await rowTitles(session)).includes('Far Harbour'));
      await app.screenshot('hostile-writes-notice');

      await session.click('.project-notice-outside .btn-notice-settings');
      await session.waitForElement('.modal.project-settings .btn-allow-outside');
      assert.equal(await session.text('.btn-allow-outside'), 'Allow _posts');
      await app.screenshot('hostile-writes-allow');
      assert.deepEqual(await treeOf(outside(app)), before, 'nothing outside changed');

      await session.click('.btn-allow-outside');
      await waitFor('the allowed folder\'s post', async () =>
        (await rowTitles(session)).includes('Far Harbour'));
      assert.deepEqual(await notices(session), []);
      const file = await readFile(join(app.paths.project, '.quilltide', 'quilltide.yaml'), 'utf8');
      assert.match(file, /^allowed_outside:\n {2}- _posts$/m);
      assert.deepEqual(await treeOf(outside(app)), before);
    });
  });

  test('a folder linked outside below a post folder is not read, so nothing of it is written', async () => {
    const setup = jekyll(async (paths) => {
      await mkdir(join(paths.project, '_posts'));
      await symlink('../../outside/posts', join(paths.project, '_posts', 'far'));
    });
    await withApp(setup, async (app, session) => {
      const before = await treeOf(outside(app));
      await session.waitForElement('.panel-left .lang-tabs', 10_000);
      await session.painted();
      assert.ok(!(await rowTitles(session)).includes('Far Harbour'), 'the walk stays inside');
      await app.screenshot('hostile-writes-not-walked');
      assert.deepEqual(await treeOf(outside(app)), before);
    });
  });

  test('a post that is a link to a file outside opens read-only', async () => {
    const setup = jekyll(async (paths) => {
      await mkdir(join(paths.project, '_posts'));
      await symlink(join(paths.dir, 'outside', 'posts', '2024-01-01-far-harbour.md'),
        join(paths.project, '_drafts', 'far-harbour.md'));
    });
    await withApp(setup, async (app, session) => {
      const before = await treeOf(outside(app));
      await selectRow(session, 'Far Harbour');
      await session.waitForElement('.read-only-notice');
      assert.equal(await session.text('.read-only-notice p'),
        'Read-only: _drafts/far-harbour.md is a link to a file outside the project.');
      assert.equal(await session.find('.editor-wrap quill-editor'), null);
      await app.screenshot('hostile-writes-read-only');
      await session.click('.md-editor-read-only');
      await xdotool('type', '--delay', '20', 'typed');
      await xdotool('key', 'ctrl+s');
      await waitFor('the refusal', async () => /read-only\.$/.test(await status(session)));
      assert.deepEqual(await treeOf(outside(app)), before);
    });
  });
});
