// A blog with German and Chinese folders beside French and English, in the real window: a tab per
// language in the list and the form, each showing its own posts, in both palettes.
import assert from 'node:assert/strict';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { before, test } from 'node:test';

import { ARTIFACTS, DRIVER, rowTitles, withApp } from './app.mjs';
import { waitFor, waitForDriver } from './webdriver.mjs';

const post = (title) => `---\ntitle: "${title}"\nstatus: "draft"\n---\n\nText.\n`;

async function addPost(paths, dir, name, text) {
  await mkdir(join(paths.project, dir), { recursive: true });
  await writeFile(join(paths.project, dir, name), text);
}

const tabsOf = (session, panel) => session.execute(`return [...document.querySelectorAll(
  '${panel} .lang-tabs > *')].map((t) => (t.classList.contains('active') ? '*' : '') + t.innerText);`);

before(async () => {
  await mkdir(ARTIFACTS, { recursive: true });
  await waitForDriver(DRIVER);
});

test('German and Chinese have their tabs, titled by name, and their own lists', async () => {
  const options = {
    config: (paths) => ({ project_path: paths.project, provider: 'Claude', api_key: 'sk-e2e' }),
    prepare: async (paths) => {
      const file = join(paths.project, 'quilltide.yaml');
      const yaml = await readFile(file, 'utf8');
      await writeFile(file, yaml.trimEnd() + '\n' +
        '    de:\n      queue: content/de/queue\n      blog: content/de/blog\n' +
        '    zh:\n      queue: content/zh/queue\n      blog: content/zh/blog\n');
      await addPost(paths, 'content/de/queue', 'entwurf.md', post('Ein Entwurf am Kai'));
      await addPost(paths, 'content/zh/queue', 'gang.md', post('港口的早晨'));
    },
  };
  await withApp(options, async (app, session) => {
    await session.waitForElement('.panel-left .lang-tabs');
    assert.deepEqual(await tabsOf(session, '.panel-left'), ['*FR', 'EN', 'DE', 'ZH']);
    assert.deepEqual(await tabsOf(session, '.panel-center'), ['*FR', 'EN', 'DE', 'ZH']);
    const titles = await session.execute(`return [...document.querySelectorAll(
      '.panel-left .lang-tabs > *')].map((t) => t.title);`);
    assert.deepEqual(titles, ['French', 'English', 'German', 'Chinese']);

    await session.click('.panel-left .lang-tabs button[title="German"]');
    await waitFor('the German queue', async () =>
      (await rowTitles(session)).includes('Ein Entwurf am Kai'));
    await session.click('.panel-center .lang-tabs button[title="German"]');
    await session.painted();
    await app.screenshot('languages-german');
    await session.click('.panel-left .lang-tabs button[title="Chinese"]');
    await waitFor('the Chinese queue', async () =>
      (await rowTitles(session)).join() === '港口的早晨');
    assert.deepEqual(await tabsOf(session, '.panel-left'), ['FR', 'EN', 'DE', '*ZH']);
    await session.click('.btn-theme');
    await session.painted();
    await app.screenshot('languages-chinese-other-theme');
  });
});
