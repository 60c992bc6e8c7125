// The LinkedIn screens and the settings dialog in the real window: list order, preview, clipboard,
// Mark posted with its question, ✕ to the trash, generation against a loopback LLM server, and
// the settings dialog from opening to the stored file and back to the ⚙ button.
import assert from 'node:assert/strict';
import { mkdir, readFile, stat, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { before, describe, test } from 'node:test';

import {
  ARTIFACTS, DRIVER, clickRowButton, clipboardText, focusWindow, llmServer, rowTitles,
  sectionLabels, selectRow, withApp, xdotool,
} from './app.mjs';
import { waitFor, waitForDriver } from './webdriver.mjs';

const QUEUE_FR = 'content/fr/linkedin/queue';
const POSTED_FR = 'content/fr/linkedin/published';
const SETTINGS_BUTTON = '.topbar > .btn-icon';
// What a paste must give back unchanged: template-literal specials, a run of spaces, several
// lines, non-ASCII and a final line break.
const BODY =
  'Première ligne `tick` \\n ${x} **gras**\n\ntrois — « é » ✓ 𝕏 [site](https://a.io)\nfin\n';
// The same as Copy gives it: no Markdown marks, a link as its text and its address.
const PLAIN = 'Première ligne tick \\n ${x} gras\n\ntrois — « é » ✓ 𝕏 site (https://a.io)\nfin';

const stored = (extra = {}) => ({
  config: (paths) => ({ project_path: paths.project, provider: 'Claude', api_key: 'sk-e2e' }),
  ...extra,
});

function linkedinPost(topic, body, date) {
  const dateLine = date ? `date: "${date}"\n` : '';
  return `---\ntopic: "${topic}"\n${dateLine}lang: "fr"\nstatus: "draft"\n---\n\n${body}`;
}

async function addPost(paths, dir, name, text) {
  await mkdir(join(paths.project, dir), { recursive: true });
  await writeFile(join(paths.project, dir, name), text);
}

// The top bar's family tabs, not the centre panel's own "mode-tabs".
async function openLinkedIn(session) {
  const tabs = await session.findAll('.topbar .mode-tabs button');
  await session.call('POST', `/element/${tabs[1]}/click`, {});
  await session.waitForElement('.panel-center .btn-generate');
}

const activeIn = (session, selector) => session.execute(
  'return !!document.activeElement?.closest(arguments[0]);', [selector]);

before(async () => {
  await mkdir(ARTIFACTS, { recursive: true });
  await waitForDriver(DRIVER);
});

describe('LinkedIn list and preview', () => {
  test('rows come newest first, undated last; the preview draws the Markdown and Copy ' +
    'puts its plain text on the X clipboard byte for byte', async () => {
    const options = stored({
      // File-name order differs from date order, so a list sorted by name fails.
      prepare: async (paths) => {
        await addPost(paths, QUEUE_FR, 'ancien.md',
          linkedinPost('Ancien', 'Vieux.\n', '2024-01-03'));
        await addPost(paths, QUEUE_FR, 'a-sans-date.md', linkedinPost('Sans date', 'Un jour.\n'));
        await addPost(paths, QUEUE_FR, 'recent.md', linkedinPost('Récent', BODY, '2024-09-20'));
      },
    });
    await withApp(options, async (app, session) => {
      await openLinkedIn(session);
      await waitFor('the LinkedIn queue', async () =>
        JSON.stringify(await sectionLabels(session)) === '["queue (4)","posted (0)"]');
      assert.deepEqual(await rowTitles(session), ['Récent', 'Escale', 'Ancien', 'Sans date']);
      await app.screenshot('linkedin-list');

      await selectRow(session, 'Récent');
      assert.equal(await session.text('.panel-right .preview-lang-badge'), 'FR');
      assert.equal(await session.text('.panel-right .preview-date'), '2024-09-20');
      assert.equal(await session.text('.panel-right .status-badge.draft'), 'draft');
      // innerText follows the rendering: the Markdown drawn, its line breaks kept.
      const shown = await session.execute(
        'return document.querySelector(".social-card-body").innerText;');
      assert.equal(shown.replace(/\n+$/, ''), PLAIN.replace(/\n$/, ''));
      assert.equal(await session.text('.social-card-body strong'), 'gras');
      assert.equal(await session.text('.social-card .btn-copy'), 'Copy');
      await app.screenshot('linkedin-preview');

      await session.click('.social-card .btn-copy');
      await waitFor('"Copied ✓"', async () =>
        (await session.text('.social-card .btn-copy')) === 'Copied ✓');
      const pasted = await waitFor('the clipboard', async () => {
        const text = await clipboardText().catch(() => '');
        return text === PLAIN ? text : null;
      }).catch(async (error) => {
        const got = await clipboardText().catch((e) => e.message);
        console.log(`# clipboard: ${JSON.stringify(got)}`);
        throw error;
      });
      assert.deepEqual(Buffer.from(pasted), Buffer.from(PLAIN));

      await session.click('.btn-theme');
      await session.painted();
      await app.screenshot('linkedin-preview-other-theme');
    });
  });
});

describe('LinkedIn Mark posted and ✕', () => {
  test('Mark posted moves the file; over a posted one it asks, Replace trashes the old one; ' +
    '✕ trashes a queued post', async () => {
    const options = stored({
      prepare: async (paths) => {
        await addPost(paths, QUEUE_FR, 'phare.md',
          linkedinPost('Le phare', 'Nouvelle version.\n', '2024-08-01'));
        await addPost(paths, QUEUE_FR, 'brouillon.md',
          linkedinPost('Brouillon', 'À jeter.\n', '2024-07-01'));
        await addPost(paths, QUEUE_FR, 'bouee.md',
          linkedinPost('La bouée', 'Rouge et verte.\n', '2024-06-01'));
        await addPost(paths, POSTED_FR, 'phare.md',
          linkedinPost('Le phare', 'Ancienne version.\n', '2023-08-01'));
      },
    });
    await withApp(options, async (app, session) => {
      const queue = (name) => join(app.paths.project, QUEUE_FR, name);
      const posted = (name) => join(app.paths.project, POSTED_FR, name);
      const trash = (name) => join(app.paths.home, '.local/share/Trash/files', name);
      const labelsAre = (...expected) => waitFor(JSON.stringify(expected), async () =>
        JSON.stringify(await sectionLabels(session)) === JSON.stringify(expected));

      await openLinkedIn(session);
      await labelsAre('queue (4)', 'posted (1)');
      assert.equal(await session.execute(
        'return document.querySelector(".post-item .btn-publish").title;'),
      "Mark as posted (after you've published it on LinkedIn)");

      await clickRowButton(session, 'La bouée', 'Mark posted');
      await labelsAre('queue (3)', 'posted (2)');
      await assert.rejects(stat(queue('bouee.md')), { code: 'ENOENT' });
      const moved = await readFile(posted('bouee.md'), 'utf8');
      assert.match(moved, /status: "published"/);
      assert.match(moved, /Rouge et verte\./);
      // Rows after the second label are the posted ones and carry no action buttons.
      const postedRows = await session.execute(`
        return [...document.querySelectorAll('.section-label-published + .post-list .post-item')]
          .map((e) => [e.querySelector('.post-item-title').innerText,
            e.querySelectorAll('.post-item-actions button').length]);`);
      assert.deepEqual(postedRows.map(([, buttons]) => buttons), [0, 0]);
      assert.ok(postedRows.some(([title]) => title === 'La bouée'), JSON.stringify(postedRows));

      // Cancel leaves both files where they were.
      await clickRowButton(session, 'Le phare', 'Mark posted');
      await waitFor('the question', () => session.find('.post-item-confirm'));
      assert.equal(await session.text('.post-item-confirm .confirm-text'), 'Already posted.');
      await app.screenshot('linkedin-mark-posted-confirm');
      await clickRowButton(session, 'Le phare', 'Cancel');
      await waitFor('the question to go', async () => !(await session.find('.post-item-confirm')));
      assert.match(await readFile(queue('phare.md'), 'utf8'), /Nouvelle version/);
      assert.match(await readFile(posted('phare.md'), 'utf8'), /Ancienne version/);

      await clickRowButton(session, 'Le phare', 'Mark posted');
      await waitFor('the question again', () => session.find('.post-item-confirm'));
      await clickRowButton(session, 'Le phare', 'Replace');
      await labelsAre('queue (2)', 'posted (2)');
      assert.match(await readFile(posted('phare.md'), 'utf8'), /Nouvelle version/);
      assert.match(await readFile(trash('phare.md'), 'utf8'), /Ancienne version/);
      await assert.rejects(stat(queue('phare.md')), { code: 'ENOENT' });

      await clickRowButton(session, 'Brouillon', '✕');
      await labelsAre('queue (1)', 'posted (2)');
      assert.match(await readFile(trash('brouillon.md'), 'utf8'), /À jeter/);
      await assert.rejects(stat(queue('brouillon.md')), { code: 'ENOENT' });
      // Each action ends with a word of what happened; a delete offers its Undo for a while.
      assert.equal(await session.text('.list-status'), 'Moved to the trash.');
      assert.ok(await session.find('.list-status-line .btn-undo'));
      await app.screenshot('linkedin-after-actions');
    });
  });
});

describe('LinkedIn generation', () => {
  test('"Generate & queue" goes through the loopback server and lists the new post', async () => {
    const server = await llmServer('Nouvelle balise au nord.\n\nSuivez le feu vert.');
    try {
      await withApp(stored({ env: { ANTHROPIC_BASE_URL: server.url } }), async (app, session) => {
        await openLinkedIn(session);
        await session.type('.panel-center .form input', 'Balise Nord');
        await session.type('.panel-center .form textarea', 'Un nouveau feu pour les pêcheurs');
        await waitFor('the generate button to enable', async () => !(await session.execute(
          'return document.querySelector(".btn-generate").disabled;')));
        await session.click('.btn-generate');
        await waitFor('"Saved: balise-nord.md"', async () =>
          (await session.text('.panel-center .status-msg')) === 'Saved: balise-nord.md', 20_000);

        assert.equal(server.requests.length, 1);
        const [request] = server.requests;
        assert.equal(request.url, '/v1/messages');
        assert.equal(request.key, 'sk-e2e');
        assert.match(JSON.stringify(request.body.messages), /Balise Nord/);
        const saved = await readFile(join(app.paths.project, QUEUE_FR, 'balise-nord.md'), 'utf8');
        assert.match(saved, /^---\ntopic: "Balise Nord"\ndate: "\d{4}-\d\d-\d\d"\nlang: "fr"\n/);
        assert.ok(
          saved.endsWith('\n---\n\nNouvelle balise au nord.\n\nSuivez le feu vert.'), saved);
        await waitFor('the new row', async () =>
          (await rowTitles(session)).includes('Balise Nord'));
        // Cleared only after a successful save.
        assert.deepEqual(await session.execute(
          'return [...document.querySelectorAll(".panel-center .form :is(input, textarea)")]' +
          '.map((e) => e.value);'), ['', '']);
        await app.screenshot('linkedin-generated');
      });
    } finally {
      await server.close();
    }
  });
});

describe('settings dialog', () => {
  test('switch provider, show/hide the key, save it trimmed with mode 0600; close by the ' +
    'backdrop and by Escape, focus back on ⚙', async () => {
    const options = {
      config: (paths) => ({ project_path: paths.project, provider: 'Claude', api_key: null }),
    };
    await withApp(options, async (app, session) => {
      const keyType = () => session.execute(
        'return document.querySelector(".key-input-row input").type;');
      const modalGone = () => waitFor('the dialog to close', async () =>
        !(await session.find('.modal')) && !(await session.find('.modal-backdrop')));

      await session.click(SETTINGS_BUTTON);
      await session.waitForElement('.modal');
      await waitFor('the focus inside the dialog', () => activeIn(session, '.modal'));
      assert.equal(await session.text('.provider-btn.active .provider-btn-name'), 'Claude');
      assert.equal(await session.text('.settings-hint code'), 'ANTHROPIC_API_KEY');
      assert.equal(await session.execute(
        'return document.querySelector(".key-input-row input").value;'), '');

      const [deepseek] = await session.findAll('.provider-btn');
      await session.call('POST', `/element/${deepseek}/click`, {});
      await waitFor('DeepSeek to be chosen', async () =>
        (await session.text('.provider-btn.active .provider-btn-name')) === 'DeepSeek');
      // textContent: the stylesheet upper-cases labels.
      assert.equal(await session.execute(
        'return document.querySelector(".settings-field:nth-child(2) label").textContent;'),
      'DeepSeek API Key');
      assert.equal(await session.text('.settings-hint code'), 'DEEPSEEK_API_KEY');
      // Nothing is applied before Save.
      assert.equal(await session.text('.provider-badge'), 'Claude');

      assert.equal(await keyType(), 'password');
      await session.click('.btn-toggle-key');
      await waitFor('the key shown', async () => (await keyType()) === 'text');
      await session.click('.btn-toggle-key');
      await waitFor('the key hidden', async () => (await keyType()) === 'password');

      await session.type('.key-input-row input', '  sk-deep-42  ');
      await session.click('.modal-footer .btn-primary');
      await waitFor('"Saved ✓"', async () => (await session.find('.settings-saved')) &&
        (await session.text('.settings-saved')) === 'Saved ✓');
      assert.equal(await readFile(app.configFile, 'utf8'), JSON.stringify(
        { project_path: app.paths.project, provider: 'DeepSeek', api_key: 'sk-deep-42' }, null, 2));
      assert.equal((await stat(app.configFile)).mode & 0o777, 0o600);
      await waitFor('the badge to follow', async () =>
        (await session.text('.provider-badge')) === 'DeepSeek');
      await app.screenshot('settings-saved');

      // The backdrop's centre lies under the dialog: click near a corner instead.
      const [, height] = await session.execute('return [innerWidth, innerHeight];');
      await session.clickAt(10, height - 10);
      await modalGone();

      await session.click('.btn-theme');
      await session.click(SETTINGS_BUTTON);
      await session.waitForElement('.modal');
      // A fresh dialog: the stored values, no confirmation line.
      assert.equal(await session.text('.provider-btn.active .provider-btn-name'), 'DeepSeek');
      assert.equal(await session.execute(
        'return document.querySelector(".key-input-row input").value;'), 'sk-deep-42');
      assert.equal(await session.find('.settings-saved'), null);
      await waitFor('the focus inside the dialog', () => activeIn(session, '.modal'));
      await app.screenshot('settings-other-theme');

      await focusWindow();
      await xdotool('key', 'Escape');
      await modalGone();
      await waitFor('the focus back on ⚙', () => session.execute(
        'return document.activeElement === document.querySelector(arguments[0]);',
        [SETTINGS_BUTTON]));
    });
  });
});
