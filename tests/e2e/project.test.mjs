// The project's identity in the real window: the notice of a first open, the "Project settings"
// dialog writing the project file (or not), and a folder whose layout was not recognised, which
// cannot generate.
import assert from 'node:assert/strict';
import { mkdir, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { before, describe, test } from 'node:test';

import { App, ARTIFACTS, DRIVER, withApp } from './app.mjs';
import { waitFor, waitForDriver } from './webdriver.mjs';

const stored = (extra) => ({
  config: (paths) => ({ project_path: paths.project, provider: 'Claude', api_key: 'sk-e2e' }),
  ...extra,
});

const projectFile = (app) => join(app.paths.project, 'quilltide.yaml');

// Replaces the field's text as a user does: all of it selected, then typed over.
async function retype(session, selector, text) {
  await session.execute('const f = document.querySelector(arguments[0]); f.focus(); f.select();',
    [selector]);
  await session.type(selector, text);
  await waitFor(`${selector} to hold "${text}"`, async () => (await session.execute(
    'return document.querySelector(arguments[0]).value;', [selector])) === text);
}

async function useTheme(session, theme) {
  for (let i = 0; i < 2; i++) {
    if ((await session.execute('return document.body.className;')) === theme) return;
    await session.click('.btn-theme');
    await session.painted();
  }
  assert.equal(await session.execute('return document.body.className;'), theme);
}

async function openDialog(session) {
  await session.click('.topbar > .btn-project-settings');
  await session.waitForElement('.modal.project-settings');
  await waitFor('the focus in the first field', async () => (await session.execute(
    'return document.activeElement?.id;')) === 'project-site-name');
}

const dialogGone = (session) => waitFor('the dialog to close', async () =>
  (await session.find('.modal')) === null);

before(async () => {
  await mkdir(ARTIFACTS, { recursive: true });
  await waitForDriver(DRIVER);
});

describe('the project\'s identity', () => {
  test('a first open says what it recorded, until dismissed, and never again', async () => {
    const first = await App.start(stored({
      prepare: (paths) => rm(join(paths.project, 'quilltide.yaml')),
    }));
    try {
      const { session } = first;
      await session.waitForElement('.project-notice', 30_000);
      const written = await readFile(projectFile(first), 'utf8');
      const siteName = /^site_name: "?(.*?)"?$/m.exec(written)[1];
      assert.equal(await session.text('.project-notice > p'),
        `Inkharbor recorded this blog's identity in ${projectFile(first)}:`);
      const rows = await session.execute(`return [...document.querySelectorAll(
        '.project-identity-row')].map((r) => r.querySelector('dt').innerText + '=' + r.querySelector('dd').innerText);`);
      assert.equal(rows.length, 6, JSON.stringify(rows));
      assert.equal(rows[0], `Name=${siteName}`);
      assert.equal(rows[3], 'Languages=fr, en');
      assert.equal(await session.execute(
        'return document.querySelector(".project-notice").getAttribute("role");'), 'status');
      for (const theme of ['dark', 'light']) {
        await useTheme(session, theme);
        await first.screenshot(`project-notice-${theme}`);
      }
      // The panels are still all there, under the notice.
      assert.equal((await session.findAll('.panels > .panel')).length, 3);

      await session.click('.project-notice .btn-notice-dismiss');
      await waitFor('the notice to go', async () => (await session.find('.project-notice')) === null);
      await first.close({ keepFiles: true });
    } catch (error) {
      await first.close();
      throw error;
    }
    const again = await App.start({ again: first.paths });
    try {
      await again.session.waitForElement('.post-item', 30_000);
      assert.equal(await again.session.find('.project-notice'), null);
    } finally {
      await again.close();
    }
  });

  test('Project settings: Save writes the file, Cancel and a wrong address do not', async () => {
    await withApp(stored(), async (app, session) => {
      await session.waitForElement('.post-item', 30_000);
      const original = await readFile(projectFile(app), 'utf8');

      // Cancel, and Escape: nothing written.
      await openDialog(session);
      await retype(session, '#project-site-name', 'Not kept');
      await session.click('.modal-footer > .btn-small');
      await dialogGone(session);
      await openDialog(session);
      assert.equal(await session.execute(
        'return document.querySelector("#project-site-name").value;'), 'Tidewater Journal');
      await retype(session, '#project-author', 'Not kept either');
      await session.type('#project-author', '\uE00C');
      await dialogGone(session);
      assert.equal(await readFile(projectFile(app), 'utf8'), original);
      assert.equal(await session.execute(
        'return document.activeElement?.innerText;'), 'Project settings', 'the focus goes back');

      // A wrong address: the error, and the file as it was.
      await openDialog(session);
      await retype(session, '#project-site-url', 'tidewater.example');
      // The backdrop covers the theme button: the palette is set on the page itself.
      for (const theme of ['dark', 'light']) {
        await session.execute('document.body.className = arguments[0];', [theme]);
        await session.painted();
        await app.screenshot(`project-settings-${theme}`);
      }
      await session.click('.modal-footer > .btn-primary');
      await waitFor('the error', async () => (await session.find('.settings-error')) !== null);
      assert.match(await session.text('.settings-error'), /^Address: /);
      assert.equal(await session.execute(
        'return document.querySelector("#project-site-url").getAttribute("aria-invalid");'), 'true');
      await app.screenshot('project-settings-error');
      assert.equal(await readFile(projectFile(app), 'utf8'), original);

      // Fixed, and more edited: saved.
      await retype(session, '#project-site-url', 'https://quay.example');
      await retype(session, '#project-site-name', 'Quay Journal');
      await retype(session, '#project-tags', 'harbour, quays');
      await session.click('#project-teasers');
      await session.click('.modal-footer > .btn-primary');
      await dialogGone(session);
      assert.equal(await session.text('.project-status'), 'Project settings saved.');
      assert.equal(await session.text('.topbar-project-name'), 'Quay Journal');
      const saved = await readFile(projectFile(app), 'utf8');
      assert.match(saved, /^site_name: "?Quay Journal"?$/m);
      assert.match(saved, /^site_url: "?https:\/\/quay\.example"?$/m);
      assert.match(saved, /^default_tags:\n {2}- "?harbour"?\n {2}- "?quays"?$/m);
      assert.match(saved, /^social_enabled: true$/m);
      assert.match(saved, /^content_paths:/m);
      await app.screenshot('project-settings-saved');
    });
  });

  test('a folder whose layout was not recognised cannot generate', async () => {
    await withApp(stored({
      prepare: async (paths) => {
        await rm(paths.project, { recursive: true, force: true });
        await mkdir(paths.project);
        await writeFile(join(paths.project, 'README.md'), 'Notes\n');
      },
    }), async (app, session) => {
      await session.waitForElement('.layout-unknown', 30_000);
      const folderName = app.paths.project.split('/').at(-1);
      assert.equal(await session.text('.topbar-project-name'), folderName);
      assert.equal(await session.find('.topbar > .btn-project-settings'), null);
      for (const family of ['Blog', 'LinkedIn']) {
        const tabs = await session.findAll('.topbar .mode-tabs button');
        await session.call('POST', `/element/${tabs[family === 'Blog' ? 0 : 1]}/click`, {});
        await session.waitForElement('.panel-center .btn-generate');
        await session.type('.panel-center .form input', 'A title');
        await session.type('.panel-center .form textarea', 'An angle');
        assert.equal(await session.text('.generation-off'),
          'Generation is off: this folder\'s layout was not recognised, so there is nowhere to queue posts.');
        assert.equal(await session.execute(
          'return document.querySelector(".btn-generate").disabled;'), true, family);
        await app.screenshot(`project-unrecognised-${family.toLowerCase()}`);
      }
      assert.deepEqual(await readdir(app.paths.project), ['README.md'], 'nothing written');
    });
  });
});
