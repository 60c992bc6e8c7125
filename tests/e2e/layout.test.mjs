// The window's panes in the real window: dividers that resize them (kept for the project at the
// next start), and a small window where the preview folds behind a toggle while "Save changes"
// and Generate stay in view.
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import { before, describe, test } from 'node:test';

import { App, ARTIFACTS, DRIVER, focusWindow, selectRow, xdotool } from './app.mjs';
import { waitFor, waitForDriver } from './webdriver.mjs';

const ARROW_RIGHT = '\uE014';
const config = (paths) => ({ project_path: paths.project, provider: 'Claude', api_key: 'sk-e2e' });

const width = (session, selector) => session.execute(
  `return Math.round(document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect().width);`);
// Whether the element is drawn whole inside the window.
const inView = (session, selector) => session.execute(`
  const e = document.querySelector(${JSON.stringify(selector)});
  if (e === null) return false;
  const r = e.getBoundingClientRect();
  return r.width > 0 && r.top >= 0 && r.left >= 0 && r.bottom <= innerHeight && r.right <= innerWidth;`);
const shown = (session, selector) => session.execute(`
  const e = document.querySelector(${JSON.stringify(selector)});
  return e !== null && e.getBoundingClientRect().width > 0;`);

before(async () => {
  await mkdir(ARTIFACTS, { recursive: true });
  await waitForDriver(DRIVER);
});

async function withRestart(first, second) {
  const app = await App.start({ config });
  try {
    await first(app, app.session);
  } finally {
    await app.close({ keepFiles: true });
  }
  const again = await App.start({ again: app.paths });
  try {
    await second(again, again.session);
  } finally {
    await again.close();
  }
}

describe('panes', () => {
  test('a divider moved from the keyboard resizes its pane, kept at the next start', async () => {
    let list = 0;
    let center = 0;
    await withRestart(async (app, session) => {
      await session.waitForElement('.pane-divider-list');
      assert.equal(await width(session, '.panel-left'), 240);
      await session.type('.pane-divider-list', ARROW_RIGHT + ARROW_RIGHT + ARROW_RIGHT);
      await session.type('.pane-divider-center', ARROW_RIGHT);
      await waitFor('the list 48 px wider', async () => (await width(session, '.panel-left')) === 288);
      list = await width(session, '.panel-left');
      center = await width(session, '.panel-center');
      assert.equal(center, 356);
      // C++ took the width: a render of the panels keeps it.
      await waitFor('the width kept by the app', async () => (await session.execute(
        'return document.querySelector(".panels").getAttribute("style");')).includes('--list-width: 288px'));
      await app.screenshot('panes-resized');
    }, async (_app, session) => {
      await session.waitForElement('.pane-divider-list');
      assert.equal(await width(session, '.panel-left'), list);
      assert.equal(await width(session, '.panel-center'), center);
    });
  });

  test('a divider dragged with the real pointer resizes its pane and the width is kept', async () => {
    const app = await App.start({ config });
    try {
      const session = app.session;
      await session.waitForElement('.pane-divider-center');
      const [x, y] = await session.execute(`
        const r = document.querySelector('.pane-divider-center').getBoundingClientRect();
        return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];`);
      const before = await width(session, '.panel-center');
      const window = await focusWindow();
      await xdotool('mousemove', '--window', window, String(x), String(y), 'mousedown', '1');
      for (const step of [20, 40, 60, 80])
        await xdotool('mousemove', '--window', window, String(x + step), String(y));
      await xdotool('mouseup', '1');
      await waitFor('the middle panel 80 px wider', async () =>
        (await width(session, '.panel-center')) === before + 80);
      await waitFor('the width kept by the app', async () => (await session.execute(
        'return document.querySelector(".panels").getAttribute("style");'))
        .includes(`--center-width: ${before + 80}px`));
      await app.screenshot('panes-dragged');
    } finally {
      await app.close();
    }
  });

  test('at 800x600 the preview folds behind a toggle and Save and Generate stay in view', async () => {
    const app = await App.start({ config });
    try {
      const session = app.session;
      await session.waitForElement('.post-item');
      await session.setWindowRect({ width: 800, height: 600 });
      await waitFor('the small window', async () =>
        (await session.execute('return innerWidth;')) === 800);
      assert.equal(await shown(session, '.panel-right'), false, 'the preview folded');
      assert.ok(await inView(session, '.btn-generate'), 'Generate in view');
      assert.ok(await inView(session, '.preview-toggle'), 'the toggle in view');
      await app.screenshot('layout-800x600-form');

      await session.click('.preview-toggle');
      await waitFor('the preview shown', () => shown(session, '.panel-right'));
      assert.ok(await inView(session, '.panel-right'), 'the preview inside the window');
      await session.click('.preview-toggle');
      await waitFor('the preview folded again', async () => !(await shown(session, '.panel-right')));

      // A post in the editor: "Save changes" is in view without scrolling.
      const title = (await session.execute(
        'return document.querySelector(".post-item .post-item-title").innerText;'));
      await selectRow(session, title);
      await session.click('.panel-center .mode-tabs button:nth-child(2)');
      await session.waitForElement('.editor-wrap .btn-primary');
      assert.ok(await inView(session, '.editor-wrap .btn-primary'), '"Save changes" in view');
      await app.screenshot('layout-800x600-editor');

      await session.setWindowRect({ width: 1280, height: 720 });
      await waitFor('the wide window', async () =>
        (await session.execute('return innerWidth;')) === 1280);
      assert.ok(await shown(session, '.panel-right'), 'the preview back in its place');
      assert.equal(await shown(session, '.preview-toggle'), false, 'no toggle');
      assert.ok(await inView(session, '.editor-wrap .btn-primary'), '"Save changes" in view');
      await app.screenshot('layout-1280x720-editor');
    } finally {
      await app.close();
    }
  });
});
