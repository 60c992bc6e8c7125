// Blogs of six static-site generators opened as they are, in the real window: the lists of each
// language, publishing a queued post the way the generator wants it, and a generation through
// the loopback server that lands where the generator keeps its drafts, in the blog's own form.
import assert from 'node:assert/strict';
import { cp, mkdir, readdir, readFile, rm, stat, writeFile } from 'node:fs/promises';
import { join, relative } from 'node:path';
import { before, describe, test } from 'node:test';

import {
  ARTIFACTS, DRIVER, clickRowButton, env, inPreview, llmServer, sectionLabels, selectRow, withApp,
} from './app.mjs';
import { waitFor, waitForDriver } from './webdriver.mjs';

const SITES = join(env('QUILL_E2E_FIXTURES'), '..', 'sites');

// Every file below `dir`, relative to it, sorted; the project file the app may record is left
// out.
async function filesBelow(dir) {
  const entries = await readdir(dir, { recursive: true, withFileTypes: true });
  return entries.filter((e) => e.isFile())
    .map((e) => relative(dir, join(e.parentPath, e.name)))
    .filter((f) => f !== 'quilltide.yaml').sort();
}

const calendarDay = (date) => [date.getFullYear(), date.getMonth() + 1, date.getDate()]
  .map((n, i) => String(n).padStart(i ? 2 : 4, '0')).join('-');

// Today as the app may date a post: local time, or UTC around midnight.
function todays() {
  const now = new Date();
  return new Set([calendarDay(now), now.toISOString().slice(0, 10)]);
}

const yamlDraft = /^draft:\s*true\s*$/m;
const tomlDraft = /^draft\s*=\s*true\s*$/m;

// Each blog: the titles of its lists per language (in file name order), one queued post to
// publish and what the generator expects on disk afterwards, and a post to generate.
const BLOGS = [
  {
    name: 'hugo',
    siteName: 'Harbour Notes',
    lists: {
      en: {
        queue: ['2024-02-10-winter-moorings', 'Fog Signals', 'The 2099 Regatta',
          'Reading Tide Tables'],
        published: ['About', 'First Crossing', 'Harbour Lights', 'The Lighthouse Keeper', 'On Night Watch',
          'Three Knots Worth Knowing'],
      },
      fr: {
        queue: ['Trois nœuds à connaître', 'Lire les tables de marée'],
        published: ['buoys.fr.md', 'Les feux du port', 'lighthouse-keeper'],
      },
    },
    publish: {
      lang: 'en',
      title: 'Reading Tide Tables',
      file: 'content/posts/tide-tables.md',
      // Published where it lies: only its flag changes.
      stays: true,
      check: (text) => {
        assert.match(text, /^draft = false$/m);
        assert.doesNotMatch(text, tomlDraft);
        assert.match(text, /^\+\+\+\ntitle = "Reading Tide Tables"\n/);
      },
    },
    generate: {
      lang: 'en',
      title: 'Harbour Cranes',
      file: 'content/posts/harbour-cranes.md',
      check: (text) => {
        assert.match(text, /^\+\+\+\n/);
        assert.match(text, /^draft = true$/m);
        assert.match(text, /^title = "Harbour Cranes"$/m);
      },
    },
  },
  {
    name: 'jekyll',
    siteName: 'Quiet Compiler',
    lists: {
      en: {
        // Untitled posts are titled from their slug, as Jekyll titles them.
        queue: ['An Idea About Incremental Builds', 'Notes On Lto', 'An Unfinished Allocator',
          'Time Capsule'],
        published: ['First Build', 'Reading Linker Errors', 'Tiny Parsers', 'Cache Lines',
          'Quiet Builds', 'Line Endings', 'Untitled', 'Profiling by Ear'],
      },
    },
    publish: {
      lang: 'en',
      title: 'An Idea About Incremental Builds',
      file: '_drafts/idea.md',
      // Out of the drafts, into the posts under today's date.
      moved: (days) => [...days].map((day) => `_posts/${day}-idea.md`),
      check: (text) => assert.match(text, /^Hash the inputs, not the timestamps\.$/m),
    },
    generate: {
      lang: 'en',
      title: 'Build Caches',
      file: '_drafts/build-caches.md',
      check: (text) => {
        assert.match(text, /^---\n/);
        assert.match(text, /^title: "?Build Caches"?$/m);
      },
    },
  },
  {
    name: 'hexo',
    siteName: 'Carnet de quai',
    lists: {
      fr: {
        queue: ['esquisse.md', 'Une idée', 'Cache-cache'],
        published: ['Veille de Noël', "Marées d'hiver", 'Le phare, encore', 'Premier quai',
          'sans-titre.md'],
      },
      en: {
        queue: ['Rough Notes', 'The Unlisted Lighthouse'],
        published: ['A Map of the Harbour', 'Winter Tides'],
      },
    },
    publish: {
      lang: 'fr',
      title: 'Une idée',
      file: 'source/_drafts/idee.md',
      moved: () => ['source/_posts/idee.md'],
      check: (text) => assert.match(text, /^Un carnet de marées illustré\.$/m),
    },
    generate: {
      lang: 'fr',
      title: 'Feux de quai',
      file: 'source/_drafts/feux-de-quai.md',
      check: (text) => {
        assert.match(text, /^---\ntitle: "Feux de quai"\n/);
        // A draft by its folder: no flag, and no language key for the blog's own language.
        assert.doesNotMatch(text, /^(draft|lang):/m);
      },
    },
  },
  {
    name: 'eleventy',
    siteName: 'Lantern Log',
    lists: {
      en: {
        queue: ['2024-04-20-storm-log', 'Oil or Battery?'],
        published: ['First Flame', 'Glass and Brass', 'Repairing a Lantern', 'night-shift.md'],
      },
      fr: {
        queue: ['Mèche courte', 'Verre et laiton'],
        published: ['Nuit claire', 'Première flamme', 'Réparer une lanterne'],
      },
    },
    publish: {
      lang: 'en',
      title: 'Oil or Battery?',
      file: 'content/blog/en/oil-or-battery.md',
      stays: true,
      check: (text) => {
        assert.doesNotMatch(text, yamlDraft);
        assert.match(text, /^Both, and a box of matches\.$/m);
      },
    },
    generate: {
      lang: 'en',
      title: 'Wick Trimming',
      file: 'content/blog/en/wick-trimming.md',
      // Eleventy has no drafts of its own: the draft is also written nowhere and in no collection.
      check: (text) => assert.match(text, /^---\ntitle: "Wick Trimming"\n(.*\n)*draft: true\npermalink: false\neleventyExcludeFromCollections: true\n---\n/),
    },
  },
  {
    name: 'astro',
    siteName: 'Astro Harbour',
    lists: {
      en: {
        queue: ['Along the Quay'],
        published: ['A Dated Log', 'First Post', 'Markdown in the Harbour', 'Second Post',
          'Updated Charts'],
      },
      fr: {
        queue: ['Le long du quai', 'Fête du port'],
        published: ['Cartes marines', 'Premier article', 'Sans date'],
      },
    },
    publish: {
      lang: 'fr',
      title: 'Fête du port',
      file: 'src/content/blog/fr/fete-du-port/index.md',
      stays: true,
      check: (text) => {
        assert.doesNotMatch(text, yamlDraft);
        assert.match(text, /^Feu d'artifice à 23 h, si le vent le permet\.$/m);
      },
    },
    generate: {
      lang: 'fr',
      title: 'Marée basse',
      file: 'src/content/blog/fr/maree-basse.md',
      check: (text) => {
        // The blog's own date key.
        assert.match(text, /^pubDate: \d{4}-\d\d-\d\d$/m);
        assert.match(text, /^draft: true$/m);
      },
    },
  },
  {
    name: 'zola',
    siteName: 'Zola Jetty',
    lists: {
      en: {
        queue: ['Counting Gulls', 'Storm Warning'],
        // Every section: the about page too.
        published: ['Low Water', 'Bollards', 'The First Jetty', 'rope.md', 'Tar and Timber',
          'About'],
      },
      fr: {
        queue: ['b', 'Compter les mouettes'],
        published: ['La première jetée', 'Planches'],
      },
    },
    publish: {
      lang: 'en',
      title: 'Counting Gulls',
      file: 'content/blog/gulls.md',
      stays: true,
      check: (text) => {
        assert.doesNotMatch(text, tomlDraft);
        assert.match(text, /^\+\+\+\ntitle = "Counting Gulls"\n/);
      },
    },
    generate: {
      lang: 'en',
      title: 'Mooring Lines',
      file: 'content/blog/mooring-lines.md',
      check: (text) => {
        assert.match(text, /^\+\+\+\ntitle = "Mooring Lines"\n/);
        assert.match(text, /^draft = true$/m);
      },
    },
  },
];

// The titles of the queue and of the published list, as the page shows them now.
const listTitles = (session) => session.execute(`
  const titles = (label) => [...document.querySelectorAll(
    '.panel-left .post-list[aria-label="' + label + '"] .post-item-title')].map((t) => t.innerText);
  return { queue: titles('Queue'), published: titles('Published') };`);

const LANG_NAMES = { fr: 'French', en: 'English' };

// Shows `lang` in the list and waits for its two lists to be `expected`.
async function showLists(session, lang, expected) {
  await session.click(`.panel-left .lang-tabs button[title="${LANG_NAMES[lang]}"]`);
  const both = ({ queue, published }) => JSON.stringify([queue, published]);
  await waitFor(`the ${lang} lists`, async () =>
    both(await listTitles(session)) === both(expected)).catch(async (error) => {
    console.log(`# ${lang}: ${JSON.stringify(await listTitles(session))}`);
    throw error;
  });
  assert.deepEqual(await sectionLabels(session), [
    `queue (${expected.queue.length})`, `published (${expected.published.length})`]);
}

const stored = (extra) => ({
  config: (paths) => ({ project_path: paths.project, provider: 'Claude', api_key: 'sk-e2e' }),
  ...extra,
});

before(async () => {
  await mkdir(ARTIFACTS, { recursive: true });
  await waitForDriver(DRIVER);
});

describe('static-site generator blogs', () => {
  for (const blog of BLOGS) {
    test(`${blog.name}: the lists of each language, Publish${blog.generate ? ', a generated draft' : ''}`,
      async () => {
        const server = blog.generate
          ? await llmServer(`# ${blog.generate.title}\n\nThey lift what the ships bring.`)
          : null;
        const options = stored({
          env: server ? { ANTHROPIC_BASE_URL: server.url } : {},
          prepare: async (paths) => {
            await rm(paths.project, { recursive: true, force: true });
            await cp(join(SITES, blog.name), paths.project, { recursive: true });
          },
        });
        try {
          await withApp(options, async (app, session) => {
            const project = app.paths.project;
            await session.waitForElement('.post-item', 30_000);
            assert.equal(await session.text('.topbar-project-name'), blog.siteName);
            for (const [lang, expected] of Object.entries(blog.lists)) {
              await showLists(session, lang, expected);
              await app.screenshot(`sites-${blog.name}-${lang}`);
            }

            // Publish.
            const { publish } = blog;
            const filesBefore = await filesBelow(project);
            const original = await readFile(join(project, publish.file), 'utf8');
            const lists = blog.lists[publish.lang];
            await showLists(session, publish.lang, lists);
            await clickRowButton(session, publish.title, 'Publish');
            await waitFor(`"${publish.title}" among the published`, async () => {
              const now = await listTitles(session);
              return now.published.includes(publish.title) && !now.queue.includes(publish.title);
            }, 30_000);
            assert.deepEqual((await sectionLabels(session)), [
              `queue (${lists.queue.length - 1})`, `published (${lists.published.length + 1})`]);
            const after = await filesBelow(project);
            let target = publish.file;
            if (publish.stays) {
              assert.deepEqual(after.filter((f) => !filesBefore.includes(f)), [],
                'no file written beside the post');
              assert.notEqual(await readFile(join(project, target), 'utf8'), original);
            } else {
              await assert.rejects(stat(join(project, publish.file)), { code: 'ENOENT' });
              const added = after.filter((f) => !filesBefore.includes(f));
              const allowed = publish.moved(todays());
              assert.equal(added.length, 1, JSON.stringify(added));
              assert.ok(allowed.includes(added[0]), `${added[0]} is not one of ${allowed}`);
              [target] = added;
            }
            publish.check(await readFile(join(project, target), 'utf8'));
            await app.screenshot(`sites-${blog.name}-published`);

            // Generate & queue.
            if (!blog.generate) return;
            const { generate } = blog;
            const slugFile = generate.file.split('/').at(-1);
            // A one-language blog's form starts on its language and offers no other.
            const formTabs = await session.execute(`return [...document.querySelectorAll(
              '.form .lang-tabs > *')].map((t) => (t.classList.contains('active') ? '*' : '') + t.innerText);`);
            if (blog.name === 'jekyll') assert.deepEqual(formTabs, ['FR: none', '*EN']);
            await session.type('.form input', generate.title);
            await session.type('.form textarea', 'Seen from the quay');
            await session.click(`.form .lang-tabs button[title="${LANG_NAMES[generate.lang]}"]`);
            await waitFor('the generate button to enable', async () => !(await session.execute(
              'return document.querySelector(".btn-generate").disabled;')));
            await session.click('.btn-generate');
            await waitFor(`"Saved: ${slugFile}"`, async () =>
              (await session.text('.panel-center .status-msg')).startsWith(`Saved: ${slugFile}`), 30_000)
              .catch(async (error) => {
                console.log(`# status: ${await session.text('.panel-center .status-msg').catch(() => '(none)')}`);
                throw error;
              });
            assert.equal(server.requests[0].key, 'sk-e2e');
            const saved = await readFile(join(project, generate.file), 'utf8');
            generate.check(saved);
            assert.match(saved, /They lift what the ships bring\./);
            await waitFor('the generated post in the queue', async () =>
              (await listTitles(session)).queue.includes(generate.title));
            await app.screenshot(`sites-${blog.name}-generated`);
          });
        } finally {
          await server?.close();
        }
      });
  }

  test('a bundle\'s image and a static image show in the preview', async () => {
    const options = stored({
      prepare: async (paths) => {
        await rm(paths.project, { recursive: true, force: true });
        await cp(join(SITES, 'hugo'), paths.project, { recursive: true });
      },
    });
    await withApp(options, async (app, session) => {
      await session.waitForElement('.post-item', 30_000);
      // The French translation of the bundle, titled by its folder's name.
      await selectRow(session, 'lighthouse-keeper');
      // One image beside the post in its bundle, one from the site's static folder.
      for (const alt of ['La tour', 'Le port']) {
        await waitFor(`the image "${alt}" in the preview`, () => inPreview(session,
          'const img = root?.querySelector(`img[alt="${arguments[0]}"]`);' +
          'return img !== null && img !== undefined && img.complete && img.naturalWidth > 0;',
        [alt]), 15_000);
      }
      await app.screenshot('sites-hugo-bundle-preview');
    });
  });

  test('a folder whose layout is not recognised says where the app looked', async () => {
    const options = stored({
      prepare: async (paths) => {
        await rm(paths.project, { recursive: true, force: true });
        await mkdir(join(paths.project, 'notes'), { recursive: true });
        await writeFile(join(paths.project, 'notes', 'a.md'), '---\ntitle: a\n---\nText\n');
        await writeFile(join(paths.project, 'README.md'), 'Notes\n');
      },
    });
    await withApp(options, async (app, session) => {
      await session.waitForElement('.layout-unknown', 30_000);
      const text = await session.text('.layout-unknown');
      assert.ok(text.startsWith(`No posts found in ${app.paths.project}: the layout was not recognised`), text);
      assert.match(text, /_posts/);
      await app.screenshot('sites-layout-unknown');
    });
  });

  test('a LinkedIn post for a generator\'s blog promotes that blog', async () => {
    const server = await llmServer('Fresh notes from the quay.');
    try {
      const options = stored({
        env: { ANTHROPIC_BASE_URL: server.url },
        prepare: async (paths) => {
          await rm(paths.project, { recursive: true, force: true });
          await cp(join(SITES, 'jekyll'), paths.project, { recursive: true });
        },
      });
      await withApp(options, async (app, session) => {
        await session.waitForElement('.post-item', 30_000);
        const tabs = await session.findAll('.topbar .mode-tabs button');
        await session.call('POST', `/element/${tabs[1]}/click`, {});
        await session.waitForElement('.panel-center .btn-generate');
        await session.type('.panel-center .form input', 'Build caches');
        await session.type('.panel-center .form textarea', 'Why they go stale');
        await waitFor('the generate button to enable', async () => !(await session.execute(
          'return document.querySelector(".btn-generate").disabled;')));
        await session.click('.btn-generate');
        await waitFor('"Saved: build-caches.md"', async () =>
          (await session.text('.panel-center .status-msg')) === 'Saved: build-caches.md', 20_000);
        const system = JSON.stringify(server.requests[0].body.system);
        assert.match(system, /Quiet Compiler/);
        assert.doesNotMatch(system, /Quorbel/);
      });
    } finally {
      await server.close();
    }
  });
});
