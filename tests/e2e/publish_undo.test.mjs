// After Publish in the real window: a failing site script said plainly, with "Run again"; Undo
// putting the post back byte for byte; Unpublish moving a published post back to its queue in the
// app's own layout, a Hugo blog and a Jekyll blog.
import assert from 'node:assert/strict';
import { cp, mkdir, readFile, rm, stat, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { before, describe, test } from 'node:test';

import {
  ARTIFACTS, DRIVER, clickRowButton, env, rowTitles, sectionLabels, withApp,
} from './app.mjs';
import { waitFor, waitForDriver } from './webdriver.mjs';

const SITES = join(env('QUILL_E2E_FIXTURES'), '..', 'sites');
const QUEUE_FR = 'content/fr/queue';
const BLOG_FR = 'content/fr/blog';
const SCRIPT = 'scripts/generate-blog-data.js';

const stored = (extra = {}) => ({
  config: (paths) => ({ project_path: paths.project, provider: 'Claude', api_key: 'sk-e2e' }),
  ...extra,
});

const status = (session) =>
  session.execute('return document.querySelector(".list-status")?.innerText ?? "";');
const statusButtons = (session) => session.execute(
  'return [...document.querySelectorAll(".list-status-line button")].map((b) => b.innerText);');

async function clickStatusButton(session, label) {
  const buttons = await session.findAll('.list-status-line button');
  const labels = await statusButtons(session);
  const index = labels.indexOf(label);
  if (index < 0) throw new Error(`no ${label} in the status line: ${JSON.stringify(labels)}`);
  await session.call('POST', `/element/${buttons[index]}/click`, {});
}

// Both lists' titles, split at the second label.
async function lists(session) {
  const [queue] = await sectionLabels(session);
  const count = Number(/\((\d+)\)/.exec(queue)[1]);
  const titles = await rowTitles(session);
  return { queue: titles.slice(0, count), published: titles.slice(count) };
}

function waitForRow(session, title, list) {
  return waitFor(`"${title}" in the ${list} list`, async () => {
    const now = await lists(session);
    const other = list === 'queue' ? now.published : now.queue;
    return now[list].includes(title) && !other.includes(title);
  }, 30_000);
}

const QUEUED = '---\ntitle: "Le phare"\ndescription: "Un feu"\ndate: "2020-02-03"\n' +
  'status: "draft"\nlang: "fr"\n---\n\nLe feu tourne.\r\n';

async function addQueued(paths) {
  await mkdir(join(paths.project, QUEUE_FR), { recursive: true });
  await writeFile(join(paths.project, QUEUE_FR, 'phare.md'), QUEUED);
  await writeFile(join(paths.project, QUEUE_FR, 'phare.social.json'), '{"linkedin":"l","twitter":"t"}');
}

before(async () => {
  await mkdir(ARTIFACTS, { recursive: true });
  await waitForDriver(DRIVER);
});

describe('after Publish', () => {
  test('a failing site script is said plainly, and "Run again" runs it again', async () => {
    const options = stored({
      prepare: async (paths) => {
        await addQueued(paths);
        await mkdir(join(paths.project, 'scripts'), { recursive: true });
        await writeFile(join(paths.project, SCRIPT),
          'console.error("posts.json: unexpected end of data");\nprocess.exit(1);\n');
      },
    });
    await withApp(options, async (app, session) => {
      await waitForRow(session, 'Le phare', 'queue');
      await clickRowButton(session, 'Le phare', 'Publish');
      const failed = 'Published: Le phare — the site script failed: posts.json: unexpected end of data';
      await waitFor('the failure', async () => (await status(session)) === failed, 30_000);
      await waitForRow(session, 'Le phare', 'published');
      await stat(join(app.paths.project, BLOG_FR, 'phare.md'));
      assert.deepEqual(await statusButtons(session), ['Undo', 'Run again']);
      await session.painted();
      await app.screenshot('publish-script-failed');
      await session.click('.btn-theme');
      await session.painted();
      await app.screenshot('publish-script-failed-other-theme');

      // Fixed: Run again says so, and the button goes.
      // Still broken: the same plain line, and Run again stays offered.
      await writeFile(join(app.paths.project, SCRIPT), 'process.exit(3);\n');
      await clickStatusButton(session, 'Run again');
      await waitFor('the second failure', async () => (await status(session)) ===
        'Published: Le phare — the site script failed: it exited with status 3', 30_000);
      assert.deepEqual(await statusButtons(session), ['Run again']);

      // Fixed: Run again says so, and the button goes.
      await writeFile(join(app.paths.project, SCRIPT),
        'require("fs").writeFileSync("data.json", "[]");\n');
      await clickStatusButton(session, 'Run again');
      await waitFor('the success', async () => (await status(session)) === 'Published: Le phare',
        30_000);
      assert.deepEqual(await statusButtons(session), []);
      assert.equal(await readFile(join(app.paths.project, 'data.json'), 'utf8'), '[]');
    });
  });

  test('Undo puts the post back byte for byte, in its place, with its teaser', async () => {
    await withApp(stored({ prepare: addQueued }), async (app, session) => {
      const project = app.paths.project;
      await waitForRow(session, 'Le phare', 'queue');
      await clickRowButton(session, 'Le phare', 'Publish');
      await waitForRow(session, 'Le phare', 'published');
      assert.equal(await status(session), 'Published: Le phare');
      assert.match(await readFile(join(project, BLOG_FR, 'phare.md'), 'utf8'), /status: "published"/);
      await session.painted();
      await app.screenshot('publish-undo-offered');

      await clickStatusButton(session, 'Undo');
      await waitForRow(session, 'Le phare', 'queue');
      assert.equal(await readFile(join(project, QUEUE_FR, 'phare.md'), 'utf8'), QUEUED);
      assert.equal(await readFile(join(project, QUEUE_FR, 'phare.social.json'), 'utf8'),
        '{"linkedin":"l","twitter":"t"}');
      await assert.rejects(stat(join(project, BLOG_FR, 'phare.md')), { code: 'ENOENT' });
      await assert.rejects(stat(join(project, BLOG_FR, 'phare.social.json')), { code: 'ENOENT' });
      assert.deepEqual(await statusButtons(session), []);
    });
  });
});

describe('Unpublish', () => {
  test('the app\'s own layout: back to the queue as a draft, its date kept; a queued namesake asks first',
    async () => {
      const options = stored({
        prepare: async (paths) => {
          await mkdir(join(paths.project, BLOG_FR), { recursive: true });
          await writeFile(join(paths.project, BLOG_FR, 'phare.md'),
            QUEUED.replace('status: "draft"', 'status: "published"'));
          await writeFile(join(paths.project, BLOG_FR, 'quai.md'),
            '---\ntitle: "Le quai"\ndate: 2021-04-05\nstatus: published\n---\n\nPierre.\n');
          await writeFile(join(paths.project, QUEUE_FR, 'quai.md'),
            '---\ntitle: "Le quai (brouillon)"\nstatus: "draft"\n---\n\nAutre.\n');
        },
      });
      await withApp(options, async (app, session) => {
        const project = app.paths.project;
        await waitForRow(session, 'Le phare', 'published');
        await session.painted();
        await app.screenshot('unpublish-own-rows');
        await clickRowButton(session, 'Le phare', 'Unpublish');
        await waitForRow(session, 'Le phare', 'queue');
        assert.equal(await readFile(join(project, QUEUE_FR, 'phare.md'), 'utf8'), QUEUED);
        await assert.rejects(stat(join(project, BLOG_FR, 'phare.md')), { code: 'ENOENT' });
        assert.equal(await status(session), 'Unpublished: Le phare');

        await clickRowButton(session, 'Le quai', 'Unpublish');
        await waitFor('the question', () => session.find('.post-item-confirm'));
        assert.equal(await session.text('.post-item-confirm .confirm-text'), 'Already in the queue.');
        await session.painted();
        await app.screenshot('unpublish-own-confirm');
        await clickRowButton(session, 'Le quai', 'Replace');
        await waitForRow(session, 'Le quai', 'queue');
        assert.equal(await readFile(join(project, QUEUE_FR, 'quai.md'), 'utf8'),
          '---\ntitle: "Le quai"\ndate: 2021-04-05\nstatus: "draft"\n---\n\nPierre.\n');
        const trash = join(app.paths.home, '.local/share/Trash/files');
        assert.match(await readFile(join(trash, 'quai.md'), 'utf8'), /brouillon/);
      });
    });

  const fromSite = (name) => stored({
    prepare: async (paths) => {
      await rm(paths.project, { recursive: true, force: true });
      await cp(join(SITES, name), paths.project, { recursive: true });
    },
  });

  test('a Hugo blog: the draft flag set back, the post where it is', async () => {
    await withApp(fromSite('hugo'), async (app, session) => {
      const file = join(app.paths.project, 'content/posts/harbour-lights.md');
      const before = await readFile(file, 'utf8');
      await session.click('.panel-left .lang-tabs button[title="English"]');
      await waitForRow(session, 'Harbour Lights', 'published');
      await clickRowButton(session, 'Harbour Lights', 'Unpublish');
      await waitForRow(session, 'Harbour Lights', 'queue');
      assert.equal(await readFile(file, 'utf8'), before.replace('draft = false', 'draft = true'));
      await session.painted();
      await app.screenshot('unpublish-hugo');

      await clickStatusButton(session, 'Undo');
      await waitForRow(session, 'Harbour Lights', 'published');
      assert.equal(await readFile(file, 'utf8'), before);
    });
  });

  test('a Jekyll blog: back to _drafts without the date in its name, the date in its front matter',
    async () => {
      await withApp(fromSite('jekyll'), async (app, session) => {
        const project = app.paths.project;
        const before = await readFile(join(project, '_posts/2023-04-22-quiet-builds.md'), 'utf8');
        await waitForRow(session, 'Quiet Builds', 'published');
        await clickRowButton(session, 'Quiet Builds', 'Unpublish');
        await waitForRow(session, 'Quiet Builds', 'queue');
        await assert.rejects(stat(join(project, '_posts/2023-04-22-quiet-builds.md')),
          { code: 'ENOENT' });
        const draft = await readFile(join(project, '_drafts/quiet-builds.md'), 'utf8');
        assert.match(draft, /^date: "?2023-04-22/m);
        assert.equal(draft.replace(/^date: 2023-04-22\n/m, ''), before.replace(/^date: 2023-04-22\n/m, ''));
        await session.painted();
        await app.screenshot('unpublish-jekyll');
      });
    });
});
