// Accessibility of every screen in the real window (the row's "Schedule…" form and the LinkedIn
// edit view among them), in both palettes: axe-core (pinned in package.json) runs inside the page
// and no serious or critical violation may remain. With
// QUILL_SCREENSHOTS=<folder> the same run leaves the README's screenshots there.
import assert from 'node:assert/strict';
import { mkdir, readFile, rm, writeFile } from 'node:fs/promises';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { before, describe, test } from 'node:test';

import {
  ARTIFACTS, DRIVER, clickRowButton, closeWindow, editorCaret, editorValue, focusWindow, selectRow, withApp,
  xdotool, llmServer, inPreview,
} from './app.mjs';
import { SELECTED_BLOG_POST, SELECTED_LINKEDIN_POST, writeSample } from './sample.mjs';
import { waitFor, waitForDriver } from './webdriver.mjs';

const HERE = fileURLToPath(new URL('.', import.meta.url));
const ROOT = resolve(HERE, '../..');
const SCREENSHOTS = process.env.QUILL_SCREENSHOTS ? resolve(ROOT, process.env.QUILL_SCREENSHOTS)
  : null;
const BLOCKING = new Set(['serious', 'critical']);
let axeSource;

before(async () => {
  await mkdir(ARTIFACTS, { recursive: true });
  if (SCREENSHOTS) await mkdir(SCREENSHOTS, { recursive: true });
  axeSource = await readFile(join(HERE, 'node_modules/axe-core/axe.min.js'), 'utf8');
  await waitForDriver(DRIVER);
});

// axe's violations on the page as it is now: id, impact, and each node's selector and summary.
async function axeViolations(session) {
  if (!(await session.execute('return typeof window.axe === "object";'))) {
    await session.execute(`${axeSource}\nreturn true;`);
  }
  const answer = await session.call('POST', '/execute/async', {
    script: `const done = arguments[arguments.length - 1];
      axe.run(document, { resultTypes: ['violations'] }).then(
        (r) => done(r.violations.map((v) => ({
          id: v.id, impact: v.impact, help: v.help,
          nodes: v.nodes.map((n) => ({ target: n.target.join(' '), summary: n.failureSummary })),
        }))),
        (e) => done({ error: String(e) }));`,
    args: [],
  });
  if (answer.error) throw new Error(`axe failed: ${answer.error}`);
  return answer;
}

function describeViolations(violations) {
  return violations.map((v) => `${v.impact} ${v.id}: ${v.help}\n` +
    v.nodes.map((n) => `    ${n.target}\n      ${n.summary.replace(/\n/g, '\n      ')}`)
      .join('\n')).join('\n');
}

// Runs axe and collects what blocks into `failures` (checked once at the end of the test, so
// that one run reports every screen).
async function audit(session, where, failures) {
  // Let hover and theme transitions finish before colours are measured.
  await session.painted();
  await new Promise((r) => setTimeout(r, 250));
  const violations = await axeViolations(session);
  if (violations.some((v) => BLOCKING.has(v.impact))) {
    failures.push(`${where}:\n${describeViolations(violations)}`);
  }
}

function expectNoFailures(failures) {
  assert.equal(failures.length, 0, `axe found serious or critical violations:\n\n${failures.join('\n\n')}`);
}

// Sets the palette through the theme button (the way users do) until body has the class.
async function useTheme(session, theme) {
  for (let i = 0; i < 2; i++) {
    if ((await session.execute('return document.body.className;')) === theme) return;
    await session.click('.btn-theme');
    await session.painted();
  }
  assert.equal(await session.execute('return document.body.className;'), theme);
}

// The pointer moves to an empty spot, off the button that the click replaced with another. It
// goes by way of another spot: a move to where the driver last put it would not move it at all.
async function pointerAway(session) {
  await session.call('POST', '/actions', {
    actions: [{
      type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
      actions: [{ type: 'pointerMove', origin: 'viewport', x: 1260, y: 780 },
        { type: 'pointerMove', origin: 'viewport', x: 1270, y: 790 }],
    }],
  });
  await waitFor('no button under the pointer', () =>
    session.execute('return document.querySelector("button:hover") === null;'));
}

// The pointer parks over an empty spot, so no hover colour shows in a screenshot.
async function parkPointer(session) {
  await session.call('POST', '/actions', {
    actions: [{
      type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
      actions: [{ type: 'pointerMove', origin: 'viewport', x: 1270, y: 790 }],
    }],
  });
  await session.execute('document.activeElement?.blur();');
}

async function readmeShot(session, name) {
  if (!SCREENSHOTS) return;
  await parkPointer(session);
  // The scratch copy's random folder name would change the pictures at every run. Only the
  // text node's data changes: the runtime keeps its node, and the folder does not change again.
  await session.execute(
    'document.querySelector(".topbar-path").firstChild.data = "~/sites/tidewater-journal";');
  await new Promise((r) => setTimeout(r, 250));
  await session.screenshot(join(SCREENSHOTS, `${name}.png`));
}

async function chooseListLanguage(session, label) {
  const tabs = await session.findAll('.panel-left .lang-tabs button');
  const labels = await session.execute(
    'return [...document.querySelectorAll(".panel-left .lang-tabs button")].map((b) => b.innerText);');
  await session.call('POST', `/element/${tabs[labels.indexOf(label)]}/click`, {});
}

async function chooseFamily(session, label) {
  const tabs = await session.findAll('.topbar .mode-tabs button');
  const labels = await session.execute(
    'return [...document.querySelectorAll(".topbar .mode-tabs button")].map((b) => b.innerText);');
  await session.call('POST', `/element/${tabs[labels.indexOf(label)]}/click`, {});
}

describe('axe finds nothing serious', () => {
  test('on the setup screen in both palettes', async () => {
    await withApp({}, async (_app, session) => {
      await session.waitForElement('.setup-screen');
      assert.equal(await session.execute('return document.documentElement.lang;'), 'en');
      const failures = [];
      for (const theme of ['dark', 'light']) {
        await session.execute('document.body.className = arguments[0];', [theme]);
        await audit(session, `setup screen, ${theme}`, failures);
      }
      expectNoFailures(failures);
    });
  });

  test('on both families, the settings dialog and a row question, in both palettes', async () => {
    const options = {
      config: (paths) => ({ project_path: paths.project, provider: 'Claude', api_key: null }),
      prepare: async (paths) => {
        await writeSample(paths.project);
        // A queued new version of a published post: publishing it asks first.
        await writeFile(join(paths.project, 'content/fr/queue/phares-bretons.md'),
          '---\ntitle: "Les phares bretons, deuxième édition"\ndate: "2025-03-15"\n' +
          'status: "draft"\nlang: "fr"\n---\n\nAvec Tévennec.\n');
      },
    };
    await withApp(options, async (app, session) => {
      await session.waitForElement('.layout');
      const failures = [];
      for (const theme of ['dark', 'light']) {
        await useTheme(session, theme);

        await chooseFamily(session, 'Blog');
        await chooseListLanguage(session, 'EN');
        await selectRow(session, SELECTED_BLOG_POST);
        await waitFor('the rendered post', () => inPreview(session,
          'return root?.querySelector("h1") !== null;'));
        await readmeShot(session, `blog-${theme}`);
        await audit(session, `blog family, ${theme}`, failures);

        // Unsaved changes: the row's marker, then the question on closing the window.
        await editorCaret(session, (await editorValue(session)).length);
        await focusWindow();
        await xdotool('type', '--delay', '20', 'x');
        await session.waitForElement('.unsaved-marker');
        await closeWindow();
        await session.waitForElement('.close-question');
        await audit(session, `unsaved marker and close question, ${theme}`, failures);
        await xdotool('key', 'Escape');
        await waitFor('the question to close', async () =>
          (await session.find('.close-question')) === null);
        await editorCaret(session, 0);
        await xdotool('key', 'ctrl+z');
        await waitFor('the undo to take the marker', async () =>
          (await session.find('.unsaved-marker')) === null);

        await chooseListLanguage(session, 'FR');
        await clickRowButton(session, 'Les phares bretons, deuxième édition', 'Publish');
        await session.waitForElement('.post-item-confirm');
        await audit(session, `"Already published." question, ${theme}`, failures);
        await session.click('.post-item-confirm .btn-micro:not(.btn-publish)');

        await clickRowButton(session, 'Les phares bretons, deuxième édition', 'Schedule\u2026');
        await session.waitForElement('.post-item-schedule .schedule-at');
        await pointerAway(session);
        await app.screenshot(`a11y-schedule-form-${theme}`);
        await audit(session, `the row's "Schedule…" form, ${theme}`, failures);
        await session.execute('document.querySelector(".post-item-schedule .schedule-at").focus();');
        await focusWindow();
        await xdotool('key', 'Escape');
        await waitFor('the form to close', async () =>
          (await session.find('.post-item-schedule')) === null);

        await session.click('.topbar > .btn-icon');
        await session.waitForElement('.modal');
        await audit(session, `settings dialog, ${theme}`, failures);
        await session.click('.modal-header .btn-icon');
        await waitFor('the dialog to close', async () => (await session.find('.modal')) === null);

        await chooseFamily(session, 'LinkedIn');
        await chooseListLanguage(session, 'EN');
        await selectRow(session, SELECTED_LINKEDIN_POST);
        await session.waitForElement('.social-card-body');
        await readmeShot(session, `linkedin-${theme}`);
        await audit(session, `LinkedIn family, ${theme}`, failures);

        await session.click('.linkedin-edit-button');
        await session.waitForElement('.linkedin-editor .linkedin-edit-text');
        await app.screenshot(`a11y-linkedin-edit-${theme}`);
        await audit(session, `LinkedIn edit view, ${theme}`, failures);
        await session.click('.linkedin-edit-actions .btn-small');
        await waitFor('the edit view to close', async () =>
          (await session.find('.linkedin-editor')) === null);
      }
      await app.screenshot('a11y-last-screen');
      expectNoFailures(failures);
    });
  });

  test('on the first-open notice and the project settings dialog, in both palettes', async () => {
    const options = {
      config: (paths) => ({ project_path: paths.project, provider: 'Claude', api_key: null }),
      prepare: async (paths) => {
        await writeSample(paths.project);
        await rm(join(paths.project, 'quilltide.yaml'));
      },
    };
    await withApp(options, async (_app, session) => {
      await session.waitForElement('.project-notice', 30_000);
      const failures = [];
      for (const theme of ['dark', 'light']) {
        await useTheme(session, theme);
        await audit(session, `first-open notice, ${theme}`, failures);

        await session.click('.project-notice .btn-notice-settings');
        await session.waitForElement('.modal.project-settings');
        await audit(session, `project settings dialog, ${theme}`, failures);
        // A field in error.
        await session.execute('const f = document.querySelector("#project-site-name");' +
          'f.focus(); f.select();');
        await session.type('#project-site-name', '\uE003');
        await session.click('.modal-footer > .btn-primary');
        await session.waitForElement('.project-settings .settings-error');
        await audit(session, `project settings dialog with an error, ${theme}`, failures);
        await session.click('.modal-footer > .btn-small');
        await waitFor('the dialog to close', async () => (await session.find('.modal')) === null);
      }
      await session.click('.project-notice .btn-notice-dismiss');
      await waitFor('the notice to go', async () => (await session.find('.project-notice')) === null);
      expectNoFailures(failures);
    });
  });

  test('while a reply streams and when it waits for a choice, in both palettes', async () => {
    const pieces = Array.from({ length: 200 }, (_, i) => (i % 12 === 11 ? `Mot${i}\n\n` : `Mot${i} `));
    const server = await llmServer('', { pieces, delayMs: 100, endless: true });
    const options = {
      config: (paths) => ({ project_path: paths.project, provider: 'Claude', api_key: 'sk-a11y' }),
      prepare: (paths) => writeSample(paths.project),
      env: { ANTHROPIC_BASE_URL: server.url },
    };
    try {
      await withApp(options, async (_app, session) => {
        await session.waitForElement('.layout');
        const failures = [];
        for (const theme of ['dark', 'light']) {
          await useTheme(session, theme);
          await session.type('.form input', 'Le phare');
          await session.type('.form textarea', 'Un gardien');
          await session.click('.btn-generate');
          await session.waitForElement('.btn-stop');
          await waitFor('words', async () => (await session.text('.status-msg')).startsWith('Writing'),
            20_000);
          await audit(session, `streaming reply, ${theme}`, failures);
          await session.click('.btn-stop');
          await session.waitForElement('.generation-choice');
          await audit(session, `stopped reply, ${theme}`, failures);
          await session.click('.btn-discard');
          await session.waitForElement('.btn-generate');
        }
        expectNoFailures(failures);
      });
    } finally {
      await server.close();
    }
  });
});
