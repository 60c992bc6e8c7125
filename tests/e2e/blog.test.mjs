// The blog screens in the real window: list, preview, clipboard, editor, keystroke bursts,
// generation against a loopback LLM server, publishing and deleting. (A killed web process ends
// WebDriver's session, so that recovery is tested by the host's own window test.)
import assert from 'node:assert/strict';
import { mkdir, readFile, stat, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { before, describe, test } from 'node:test';

import {
  ARTIFACTS, DRIVER, clickRowButton, clipboardText, editorCaret, editorSelection, editorValue,
  focusWindow, inPreview, llmServer, previewText, rowTitles,
  sectionLabels, selectRow, withApp, xdotool,
} from './app.mjs';
import { waitFor, waitForDriver } from './webdriver.mjs';

const QUEUE_FR = 'content/fr/queue';
const TEASER = 'Première ligne\n`tick` \\ ${x} — « é » ✓\n\ttabbed 𝕏';
// What Copy gives of it: the text as LinkedIn shows it, without its Markdown marks.
const TEASER_PLAIN = 'Première ligne\ntick \\ ${x} — « é » ✓\ntabbed 𝕏';
const stored = (extra = {}) => ({
  config: (paths) => ({ project_path: paths.project, provider: 'Claude', api_key: 'sk-e2e' }),
  ...extra,
});

function post(title, body, date = '2024-06-01') {
  return `---\ntitle: "${title}"\ndescription: "About ${title}"\ndate: "${date}"\n` +
    `status: "draft"\nlang: "fr"\n---\n\n${body}`;
}

async function addQueued(paths, name, text, social) {
  await writeFile(join(paths.project, QUEUE_FR, name), text);
  if (social) {
    await writeFile(join(paths.project, QUEUE_FR, name.replace(/\.md$/, '.social.json')),
      JSON.stringify(social));
  }
}


// Puts the caret at `at` (a UTF-16 offset) in the editor and gives the window the keyboard.
async function caretAt(session, at) {
  await editorCaret(session, at);
  await focusWindow();
}

before(async () => {
  await mkdir(ARTIFACTS, { recursive: true });
  await waitForDriver(DRIVER);
});

describe('blog list and preview', () => {
  test('a selected post is rendered and its teaser reaches the X clipboard as plain text, byte for byte',
    async () => {
      const options = stored({
        prepare: (paths) => addQueued(paths, 'marees.md',
          post('Les marées', '# Marées\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n~~non~~ oui\n'),
          { linkedin: TEASER, twitter: 'Court' }),
      });
      await withApp(options, async (app, session) => {
        await selectRow(session, 'Les marées');
        await waitFor('the rendered table', () => inPreview(session,
          'return root?.querySelector("table") !== null;'));
        assert.equal(await inPreview(session, 'return root.querySelector("del").textContent;'),
          'non');
        assert.equal(await session.text('.preview-lang-badge'), 'FR');
        await app.screenshot('blog-preview');

        const [linkedin] = await session.findAll('.btn-copy');
        await session.call('POST', `/element/${linkedin}/click`, {});
        await waitFor('"Copied ✓"', async () =>
          (await session.text('.social-card .btn-copy')) === 'Copied ✓');
        assert.equal(await waitFor('the clipboard', async () => {
          const text = await clipboardText().catch(() => '');
          return text === TEASER_PLAIN ? text : null;
        }), TEASER_PLAIN);

        await session.click('.btn-theme');
        await session.painted();
        await app.screenshot('blog-preview-other-theme');
      });
    });
});

describe('blog editor', () => {
  test('real keys reach the editor and the preview; "Save changes" writes the file', async () => {
    const options = stored({
      prepare: (paths) => addQueued(paths, 'note.md', post('Une note', 'Texte de départ.\n')),
    });
    await withApp(options, async (app, session) => {
      await selectRow(session, 'Une note');
      const before = await editorValue(session);
      await caretAt(session, before.length);
      await xdotool('type', '--delay', '20', ' Ajoute');
      await waitFor('the preview to follow the keys',
        async () => (await previewText(session)).includes('Ajoute'));
      assert.equal(await editorValue(session), `${before} Ajoute`);

      const saves = await session.execute(
        'return [...document.querySelectorAll(".editor-wrap button")].map((b) => b.innerText);');
      const [save] = (await session.findAll('.editor-wrap button')).filter((_, i) =>
        saves[i] === 'Save changes');
      await session.call('POST', `/element/${save}/click`, {});
      await waitFor('"Saved."', async () => (await session.text('.status-msg')) === 'Saved.');
      assert.equal(await readFile(join(app.paths.project, QUEUE_FR, 'note.md'), 'utf8'),
        `${before} Ajoute`);
      await app.screenshot('blog-editor');
    });
  });

  test('30 keys typed 12 ms apart into a 100 KB post: none lost, caret kept, preview follows',
    async () => {
      const paragraph = 'Une ligne de la marée, avec **du gras** et `du code`.\n\n';
      const body = paragraph.repeat(Math.ceil(Number(process.env.BURST_SIZE ?? 100_000) / paragraph.length));
      const options = stored({
        prepare: (paths) => addQueued(paths, 'long.md', post('Un long texte', body)),
      });
      await withApp(options, async (app, session) => {
        await selectRow(session, 'Un long texte');
        const text = await editorValue(session);
        const middle = text.indexOf('\n\n', Math.floor(text.length / 2)) + 2;
        await caretAt(session, middle);
        const typed = 'rafalexyzrafalexyzrafalexyzabc';
        const started = Date.now();
        await xdotool('type', '--delay', '12', typed);
        const expected = text.slice(0, middle) + typed + text.slice(middle);
        await waitFor('the burst to land', async () => (await editorValue(session)) === expected,
          20_000, 25).catch(async (error) => {
          const now = await editorValue(session);
          let at = 0;
          while (at < now.length && now[at] === expected[at]) at++;
          console.log(`# differs at ${at} of ${now.length}/${expected.length}: ` +
            JSON.stringify(now.slice(at - 20, at + 60)) + ' vs ' + JSON.stringify(expected.slice(at - 20, at + 60)));
          throw error;
        });
        await waitFor('the preview of the burst',
          async () => (await previewText(session)).includes(typed), 20_000, 25);
        console.log(`# burst shown ${Date.now() - started} ms after the first key`);
        const caret = await editorSelection(session);
        assert.deepEqual(caret, [middle + typed.length, middle + typed.length]);
        await app.screenshot('blog-editor-burst');
      });
    });
});

describe('blog generation', () => {
  test('"Generate & queue" goes through the loopback server and lists the new post', async () => {
    const server = await llmServer('# Le phare\n\nIl veille sur la baie.');
    try {
      const options = stored({
        env: { ANTHROPIC_BASE_URL: server.url },
      });
      await withApp(options, async (app, session) => {
        await session.type('.form input', 'Le phare de la baie');
        await session.type('.form textarea', 'Un gardien raconte');
        await waitFor('the generate button to enable', async () => !(await session.execute(
          'return document.querySelector(".btn-generate").disabled;')));
        await session.click('.btn-generate');
        await waitFor('"Saved: le-phare-de-la-baie.md"', async () =>
          (await session.text('.status-msg')) === 'Saved: le-phare-de-la-baie.md', 20_000);
        assert.equal(server.requests.length, 1);
        assert.equal(server.requests[0].url, '/v1/messages');
        assert.equal(server.requests[0].key, 'sk-e2e');
        const saved = await readFile(
          join(app.paths.project, QUEUE_FR, 'le-phare-de-la-baie.md'), 'utf8');
        assert.match(saved, /Il veille sur la baie\./);
        // The reply opens with its own title: the post has that one H1, not the form's as well.
        assert.deepEqual(saved.match(/^# .*$/gm), ['# Le phare']);
        await waitFor('the new row', async () =>
          (await rowTitles(session)).includes('Le phare de la baie'));
        await app.screenshot('blog-generated');
      });
    } finally {
      await server.close();
    }
  });
});

describe('streamed generation', () => {
  test('the text grows in the preview; Stop keeps it unsaved; "Queue anyway" saves it',
    async () => {
      const pieces = Array.from({ length: 60 }, (_, i) => `Mot${i} mot\n\n`);
      const server = await llmServer('', { pieces, delayMs: 150, endless: true });
      try {
        await withApp(stored({ env: { ANTHROPIC_BASE_URL: server.url } }), async (app, session) => {
          await session.type('.form input', 'Le phare');
          await session.type('.form textarea', 'Un gardien');
          await waitFor('the generate button to enable', async () => !(await session.execute(
            'return document.querySelector(".btn-generate").disabled;')));
          await session.click('.btn-generate');
          await waitFor('the first words', async () =>
            (await previewText(session)).includes('Mot2'), 20_000);
          const early = (await previewText(session)).length;
          await waitFor('more words', async () =>
            (await previewText(session)).length > early + 10, 20_000);
          assert.match(await session.text('.status-msg'), /^Writing… \d+ words$/);
          // Longer than the panel by now: its end stays in view.
          await waitFor('the text to pass the panel', async () => session.execute(
            'const p = document.querySelector(".panel-right");' +
            'return p.scrollHeight > p.clientHeight + 200;'), 20_000);
          assert.ok(await session.execute(
            'const p = document.querySelector(".panel-right");' +
            'return p.scrollTop + p.clientHeight >= p.scrollHeight - 40;'), 'the end is in view');
          await app.screenshot('generation-streaming');

          // The focus went from the generate button to Stop, and Return there stops.
          assert.equal(await session.execute(
            'return document.activeElement.textContent;'), 'Stop');
          await focusWindow();
          await xdotool('key', 'Return');
          await waitFor('the stop', async () =>
            (await session.text('.status-msg')).startsWith('Stopped after'));
          const kept = await previewText(session);
          await waitFor('the connection to close', async () => server.openConnections() === 0);
          await new Promise((resolve) => setTimeout(resolve, 600));
          assert.equal(await previewText(session), kept, 'nothing arrives after Stop');
          assert.match(await session.text('.status-msg'),
            /^Stopped after \d+ words\. Nothing was saved\.$/);
          await assert.rejects(stat(join(app.paths.project, QUEUE_FR, 'le-phare.md')));
          const body = await session.execute('return document.body.innerText;');
          assert.ok(!body.includes('sk-e2e'), 'the key is never shown');
          await app.screenshot('generation-stopped');

          await session.click('.btn-queue-anyway');
          await waitFor('"Saved: le-phare.md"', async () =>
            (await session.text('.status-msg')) === 'Saved: le-phare.md');
          const saved = await readFile(join(app.paths.project, QUEUE_FR, 'le-phare.md'), 'utf8');
          const words = (text) => text.split(/\s+/).filter((w) => w.startsWith('Mot'));
          assert.deepEqual(words(saved), words(kept));
          await waitFor('the new row', async () =>
            (await rowTitles(session)).includes('Le phare'));
          assert.equal(server.requests.length, 1);
          assert.equal(server.requests[0].body.stream, true);
        });
      } finally {
        await server.close();
      }
    });

  test('Escape in the form stops a LinkedIn post, which "Discard" lets go', async () => {
    const pieces = Array.from({ length: 40 }, (_, i) => `Line ${i}\n`);
    const server = await llmServer('', { pieces, delayMs: 200, endless: true });
    try {
      await withApp(stored({ env: { ANTHROPIC_BASE_URL: server.url } }), async (app, session) => {
        await session.click('.topbar .mode-tabs button:nth-child(2)');
        await session.type('.form input', 'Reviora');
        await session.type('.form textarea', 'Reviews');
        await session.click('.btn-generate');
        await waitFor('the post in the LinkedIn preview', async () => (await session.execute(
          'return document.querySelector(".panel-right .social-card-body")?.innerText ?? "";'))
          .includes('Line 2'), 20_000);
        await session.click('.form textarea');
        await focusWindow();
        await xdotool('key', 'Escape');
        await waitFor('the stop', async () =>
          (await session.text('.status-msg')).startsWith('Stopped after'));
        await waitFor('the connection to close', async () => server.openConnections() === 0);
        await session.click('.btn-discard');
        await waitFor('the empty preview', () => session.find('.preview-empty'));
        assert.equal(await session.execute(
          'return document.querySelector(".status-msg") === null;'), true);
        await assert.rejects(stat(join(app.paths.project, 'content/fr/linkedin/queue/reviora.md')));
      });
    } finally {
      await server.close();
    }
  });
});

describe('blog publishing', () => {
  test('Publish over a published post asks first; ✕ moves a post to the trash', async () => {
    const options = stored({
      prepare: async (paths) => {
        await addQueued(paths, 'phare.md', post('Le phare', 'Nouvelle version.\n'));
        await addQueued(paths, 'brouillon.md', post('Brouillon', 'À jeter.\n'));
        await mkdir(join(paths.project, 'content/fr/blog'), { recursive: true });
        await writeFile(join(paths.project, 'content/fr/blog/phare.md'),
          post('Le phare', 'Ancienne version.\n'));
      },
    });
    await withApp(options, async (app, session) => {
      await waitFor('the queue', async () => (await sectionLabels(session))[0] === 'queue (3)');

      await clickRowButton(session, 'Le phare', 'Publish');
      await waitFor('the question', () => session.find('.post-item-confirm'));
      await app.screenshot('blog-publish-confirm');
      await clickRowButton(session, 'Le phare', 'Replace');
      await waitFor('the published list', async () =>
        JSON.stringify(await sectionLabels(session)) === '["queue (2)","published (1)"]', 20_000);
      const published = await readFile(join(app.paths.project, 'content/fr/blog/phare.md'), 'utf8');
      assert.match(published, /Nouvelle version/);
      assert.match(published, /status: "published"/);
      const trash = join(app.paths.home, '.local/share/Trash/files');
      assert.match(await readFile(join(trash, 'phare.md'), 'utf8'), /Ancienne version/);

      await clickRowButton(session, 'Brouillon', '✕');
      await waitFor('the row to go', async () => (await sectionLabels(session))[0] === 'queue (1)');
      await stat(join(trash, 'brouillon.md'));
      await assert.rejects(stat(join(app.paths.project, QUEUE_FR, 'brouillon.md')));
    });
  });
});
