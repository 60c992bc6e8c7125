// A blog with German and Chinese folders beside French and English, in the real window: a tab per
// language in the list and the form, each showing its own posts, in both palettes.
import assert from 'node:assert/strict';
import { cp, mkdir, readFile, rm, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { before, test } from 'node:test';

import { ARTIFACTS, DRIVER, env, llmServer, rowTitles, withApp } from './app.mjs';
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

// A German Hugo blog as it is: its one language listed and opened, and a post generated in German,
// asked for in German and queued as a Hugo draft where Hugo keeps its posts.
test('a German Hugo blog lists its posts and generates in German', async () => {
  const server = await llmServer('Der Leuchtturm steht seit hundert Jahren am Kai.', {
    replies: [JSON.stringify({ linkedin: 'Hundert Jahre Licht.', twitter: 'Licht am Kai.' })],
  });
  const sites = join(env('QUILL_E2E_FIXTURES'), '..', 'sites');
  try {
    const options = {
      config: (paths) => ({ project_path: paths.project, provider: 'Claude', api_key: 'sk-e2e' }),
      env: { ANTHROPIC_BASE_URL: server.url },
      prepare: async (paths) => {
        await rm(paths.project, { recursive: true, force: true });
        await cp(join(sites, 'hugo-german'), paths.project, { recursive: true });
      },
    };
    await withApp(options, async (app, session) => {
      await waitFor('the German lists', async () =>
        (await rowTitles(session)).join() === 'Die Schleuse (Entwurf),Hafenfest 2099,' +
          'Hafenrundfahrt,Leuchtfeuer');
      assert.deepEqual(await tabsOf(session, '.panel-left'), ['FR: none', 'EN: none', '*DE']);
      assert.deepEqual(await tabsOf(session, '.panel-center'), ['FR: none', 'EN: none', '*DE']);
      // Neutral examples in the blog's language.
      const placeholder = await session.execute(
        'return document.querySelector(".panel-center .form input").placeholder;');
      assert.match(placeholder, /^Was wir/);

      await session.type('.panel-center .form input', 'Der Leuchtturm');
      await session.type('.panel-center .form textarea', 'Hundert Jahre am Kai');
      await waitFor('the generate button to enable', async () => !(await session.execute(
        'return document.querySelector(".btn-generate").disabled;')));
      await session.click('.btn-generate');
      await waitFor('the post in the German queue', async () =>
        (await rowTitles(session)).includes('Der Leuchtturm'), 30_000);
      const system = server.requests[0].body.system;
      assert.match(system, /Write entirely in German\.$/);
      assert.match(system, /Hafentagebuch/);
      const text = await readFile(join(app.paths.project, 'content/posts/der-leuchtturm.md'),
        'utf8');
      assert.match(text, /^draft: true$/m);
      assert.match(text, /Der Leuchtturm steht seit hundert Jahren am Kai\./);
      // Its teasers, asked for in German too, where Hugo builds nothing.
      assert.match(server.requests[1].body.system, /Write in German\./);
      await readFile(join(app.paths.project,
        '.quilltide/teasers/content/posts/der-leuchtturm.social.json'), 'utf8');
      await session.painted();
      await app.screenshot('languages-german-hugo-generated');
    });
  } finally {
    await server.close();
  }
});
