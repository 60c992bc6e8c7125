// The teaser cards of the blog preview in the real window, read as the page draws them: after a
// generation with teasers (the app's own layout and a Hugo blog), and while moving between rows,
// families and languages. A shadow root draws instead of its host's own children, so a card that
// kept an earlier post's isolated preview shows that post and not its teaser.
import assert from 'node:assert/strict';
import { cp, mkdir, readFile, rm, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { before, describe, test } from 'node:test';

import { ARTIFACTS, DRIVER, env, llmServer, selectRow, withApp } from './app.mjs';
import { waitFor, waitForDriver } from './webdriver.mjs';

const SITES = join(env('QUILL_E2E_FIXTURES'), '..', 'sites');
const QUEUE_FR = 'content/fr/queue';

const stored = (extra) => ({
  config: (paths) => ({ project_path: paths.project, provider: 'Claude', api_key: 'sk-e2e' }),
  ...extra,
});

// The preview panel as drawn: the text of each card and of the post, through shadow roots, and
// the elements that have one.
const DRAWN = `
  const drawn = (n) => {
    if (n.nodeType === Node.TEXT_NODE) return n.data;
    if (n.nodeType !== Node.ELEMENT_NODE && n.nodeType !== Node.DOCUMENT_FRAGMENT_NODE) return '';
    if (n.tagName === 'STYLE') return '';
    // The cards' character counts have tests of their own.
    if (n.classList?.contains('char-count')) return '';
    if (n.tagName === 'SLOT') return n.assignedNodes({ flatten: true }).map(drawn).join(' ');
    return [...(n.shadowRoot ?? n).childNodes].map(drawn).join(' ');
  };
  const flat = (n) => (n ? drawn(n).replace(/\\s+/g, ' ').trim() : null);
  const panel = document.querySelector('.panel-right');
  return {
    cards: [...panel.querySelectorAll('.social-card')].map(flat),
    post: flat(panel.querySelector('.preview-content')),
    shadowed: [...panel.querySelectorAll('*')].filter((e) => e.shadowRoot !== null)
      .map((e) => e.className),
  };`;

const drawnPreview = (session) => session.execute(DRAWN);

// Waits for the preview to draw `teasers` (none: no cards) and a post holding `body`, and for
// the post to be the only isolated element.
async function expectDrawn(session, what, { teasers, body }) {
  const cards = teasers
    ? [`in LinkedIn Copy ${teasers.linkedin}`, `𝕏 X / Twitter Copy ${teasers.twitter}`]
    : [];
  const fits = (d) => JSON.stringify(d.cards) === JSON.stringify(cards) &&
    d.post !== null && d.post.includes(body) &&
    JSON.stringify(d.shadowed) === JSON.stringify(['preview-content blog-content']);
  await waitFor(what, async () => fits(await drawnPreview(session))).catch(async (error) => {
    console.log(`# ${what}: ${JSON.stringify(await drawnPreview(session))}`);
    throw error;
  });
}

async function readTeasers(path) {
  return JSON.parse(await readFile(path, 'utf8'));
}

async function clickButton(session, scope, label) {
  const labels = await session.execute(
    'return [...document.querySelectorAll(arguments[0])].map((b) => b.innerText);', [scope]);
  const index = labels.indexOf(label);
  if (index < 0) throw new Error(`no "${label}" in ${JSON.stringify(labels)}`);
  const buttons = await session.findAll(scope);
  await session.call('POST', `/element/${buttons[index]}/click`, {});
}

// Fills the form, generates, and waits for the post and its teasers to be saved as `file`.
async function generate(session, title, file) {
  await session.type('.panel-center .form input', title);
  await session.type('.panel-center .form textarea', 'Seen from the quay');
  await waitFor('the generate button to enable', async () => !(await session.execute(
    'return document.querySelector(".btn-generate").disabled;')));
  await session.click('.btn-generate');
  await waitFor(`"Saved: ${file} + social posts"`, async () =>
    (await session.text('.panel-center .status-msg')) === `Saved: ${file} + social posts`, 30_000)
    .catch(async (error) => {
      console.log(`# status: ${await session.text('.panel-center .status-msg').catch(() => '(none)')}`);
      throw error;
    });
}

function post(title, body, lang = 'fr') {
  return `---\ntitle: "${title}"\ndate: "2024-06-01"\nstatus: "draft"\nlang: "${lang}"\n---\n\n${body}\n`;
}

const GENERATED_TEASERS = {
  linkedin: 'Le gardien du phare raconte ses nuits.',
  twitter: 'Une nuit au phare.',
};
const teaserReply = (teasers) => JSON.stringify(teasers);

before(async () => {
  await mkdir(ARTIFACTS, { recursive: true });
  await waitForDriver(DRIVER);
});

describe('teaser cards', () => {
  test('own layout: the generated post\'s row shows its teasers, not the generated preview',
    async () => {
      const body = 'Il veille sur la baie depuis trente ans.';
      const server = await llmServer(`# Le phare\n\n${body}`,
        { replies: [teaserReply(GENERATED_TEASERS)] });
      try {
        const options = stored({
          env: { ANTHROPIC_BASE_URL: server.url },
          prepare: async (paths) => {
            const file = join(paths.project, 'quilltide.yaml');
            const project = await readFile(file, 'utf8');
            await writeFile(file, project.replace('social_enabled: false', 'social_enabled: true'));
          },
        });
        await withApp(options, async (app, session) => {
          await generate(session, 'Le phare de la baie', 'le-phare-de-la-baie.md');
          await expectDrawn(session, 'the generated post and its teasers',
            { teasers: GENERATED_TEASERS, body });

          const onDisk = await readTeasers(
            join(app.paths.project, QUEUE_FR, 'le-phare-de-la-baie.social.json'));
          assert.deepEqual(onDisk, GENERATED_TEASERS);
          await selectRow(session, 'Le phare de la baie');
          await expectDrawn(session, 'the new row\'s teasers', { teasers: onDisk, body });
          await app.screenshot('teasers-generated-row');
          await session.click('.btn-theme');
          await session.painted();
          await app.screenshot('teasers-generated-row-other-theme');

          await selectRow(session, 'Marée haute');
          await expectDrawn(session, 'a row without teasers',
            { teasers: null, body: 'La mer monte vite.' });
          await selectRow(session, 'Le phare de la baie');
          await expectDrawn(session, 'the new row again', { teasers: onDisk, body });
        });
      } finally {
        await server.close();
      }
    });

  test('Hugo: the generated draft\'s row shows its teasers, not the generated preview',
    async () => {
      const body = 'They lift what the ships bring.';
      const teasers = { linkedin: 'Cranes that lift the harbour.', twitter: 'Up go the crates.' };
      const server = await llmServer(`# Harbour Cranes\n\n${body}`,
        { replies: [teaserReply(teasers)] });
      try {
        const options = stored({
          env: { ANTHROPIC_BASE_URL: server.url },
          prepare: async (paths) => {
            await rm(paths.project, { recursive: true, force: true });
            await cp(join(SITES, 'hugo'), paths.project, { recursive: true });
          },
        });
        await withApp(options, async (app, session) => {
          await session.waitForElement('.post-item', 30_000);
          await session.click('.panel-left .lang-tabs button[title="English"]');
          await session.click('.form .lang-tabs button[title="English"]');
          await generate(session, 'Harbour Cranes', 'harbour-cranes.md');
          await expectDrawn(session, 'the generated draft and its teasers', { teasers, body });

          // Kept in the app's own folder, where Hugo builds nothing.
          const onDisk = await readTeasers(join(app.paths.project,
            '.quilltide/teasers/content/posts/harbour-cranes.social.json'));
          assert.deepEqual(onDisk, teasers);
          await selectRow(session, 'Harbour Cranes');
          await expectDrawn(session, 'the new row\'s teasers', { teasers: onDisk, body });
          await app.screenshot('teasers-hugo-generated-row');

          await selectRow(session, 'Fog Signals');
          const fog = await drawnPreview(session);
          assert.ok(!fog.post.includes(body), fog.post);
          assert.ok(!fog.cards.some((c) => c.includes(teasers.linkedin)), JSON.stringify(fog.cards));
          assert.deepEqual(fog.shadowed, ['preview-content blog-content']);
        });
      } finally {
        await server.close();
      }
    });

  test('rows with other teasers, or none, across families and languages', async () => {
    const anchor = { linkedin: "L'ancre tient bon au mouillage.", twitter: 'Ancre au fond.' };
    const buoy = { linkedin: 'La bouée marque le chenal.', twitter: 'Suivez la bouée.' };
    const mast = { linkedin: 'The mast creaks in the wind.', twitter: 'Mast talk.' };
    const options = stored({
      prepare: async (paths) => {
        const add = async (dir, name, text, teasers) => {
          await writeFile(join(paths.project, dir, `${name}.md`), text);
          if (teasers) {
            await writeFile(join(paths.project, dir, `${name}.social.json`),
              JSON.stringify(teasers));
          }
        };
        await add(QUEUE_FR, 'ancre', post("L'ancre", 'Le fond est de sable.'), anchor);
        await add(QUEUE_FR, 'bouee', post('La bouée', 'Rouge à bâbord.'), buoy);
        await add('content/en/queue', 'mast', post('The mast', 'Tall and old.', 'en'), mast);
      },
    });
    await withApp(options, async (app, session) => {
      const ancre = { teasers: anchor, body: 'Le fond est de sable.' };
      const bouee = { teasers: buoy, body: 'Rouge à bâbord.' };
      await selectRow(session, "L'ancre");
      await expectDrawn(session, "L'ancre", ancre);
      await selectRow(session, 'La bouée');
      await expectDrawn(session, 'La bouée after its neighbour', bouee);
      await selectRow(session, 'Marée haute');
      await expectDrawn(session, 'no teasers', { teasers: null, body: 'La mer monte vite.' });
      await selectRow(session, "L'ancre");
      await expectDrawn(session, "L'ancre after a row without teasers", ancre);

      await clickButton(session, '.topbar .mode-tabs button', 'LinkedIn');
      await selectRow(session, 'Escale');
      await waitFor('the LinkedIn post', async () => (await session.execute(
        'return document.querySelector(".panel-right .social-card-body")?.innerText ?? "";'))
        .includes('Une escale au port.'));
      const linkedin = await drawnPreview(session);
      assert.deepEqual(linkedin.shadowed, [], 'a LinkedIn post has no isolated preview');
      assert.deepEqual(linkedin.cards, ['in LinkedIn Copy Une escale au port.']);
      await clickButton(session, '.topbar .mode-tabs button', 'Blog');
      await selectRow(session, 'La bouée');
      await expectDrawn(session, 'La bouée after the LinkedIn family', bouee);

      await clickButton(session, '.panel-left .lang-tabs button', 'EN');
      await selectRow(session, 'The mast');
      await expectDrawn(session, 'the English post', { teasers: mast, body: 'Tall and old.' });
      await app.screenshot('teasers-english-row');
      await clickButton(session, '.panel-left .lang-tabs button', 'FR');
      await selectRow(session, "L'ancre");
      await expectDrawn(session, "L'ancre after the English post", ancre);
    });
  });
});
