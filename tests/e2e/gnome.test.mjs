// The window furniture GNOME users expect, in the real window: the primary menu (☰, F10), the
// shortcuts window (Ctrl+?, F1), About, Ctrl+Q / Ctrl+W through the close question, Ctrl+N, the
// palette kept across a restart, and "Change folder"'s chooser of recent projects. Each new screen
// is audited by axe-core and photographed in both palettes.
import assert from 'node:assert/strict';
import { cp, mkdir, readFile } from 'node:fs/promises';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { before, describe, test } from 'node:test';

import {
  App, ARTIFACTS, DRIVER, appPid, editorCaret, editorValue, focusWindow, selectRow, withApp,
  xdotool,
} from './app.mjs';
import { waitFor, waitForDriver } from './webdriver.mjs';

const HERE = fileURLToPath(new URL('.', import.meta.url));
const ROOT = resolve(HERE, '../..');
const BLOCKING = new Set(['serious', 'critical']);
let axeSource;

const stored = (extra = {}) => ({
  config: (paths) => ({ project_path: paths.project, provider: 'Claude', api_key: 'sk-e2e' }),
  ...extra,
});

before(async () => {
  await mkdir(ARTIFACTS, { recursive: true });
  axeSource = await readFile(join(HERE, 'node_modules/axe-core/axe.min.js'), 'utf8');
  await waitForDriver(DRIVER);
});

// The serious and critical violations axe finds on the page as it is.
async function blockingViolations(session) {
  if (!(await session.execute('return typeof window.axe === "object";'))) {
    await session.execute(`${axeSource}\nreturn true;`);
  }
  await session.painted();
  await new Promise((r) => setTimeout(r, 250));
  const found = await session.call('POST', '/execute/async', {
    script: `const done = arguments[arguments.length - 1];
      axe.run(document, { resultTypes: ['violations'] }).then(
        (r) => done(r.violations.map((v) => ({ id: v.id, impact: v.impact,
          nodes: v.nodes.map((n) => n.target.join(' ')) }))),
        (e) => done([{ id: 'axe failed', impact: 'critical', nodes: [String(e)] }]));`,
    args: [],
  });
  return found.filter((v) => BLOCKING.has(v.impact));
}

// Both palettes, set on the page itself (a backdrop covers the theme button): a screenshot and
// an audit of each.
async function lookInBothPalettes(app, name) {
  const { session } = app;
  for (const theme of ['dark', 'light']) {
    await session.execute('document.body.className = arguments[0];', [theme]);
    await session.painted();
    await app.screenshot(`${name}-${theme}`);
    assert.deepEqual(await blockingViolations(session), [], `${name}, ${theme}`);
  }
}

const activeText = (session) =>
  session.execute('return (document.activeElement?.innerText ?? "").trim();');
const activeClass = (session) => session.execute('return document.activeElement?.className ?? "";');
const gone = (session, selector) => waitFor(`${selector} to go`, async () =>
  (await session.find(selector)) === null);

describe('GNOME conventions', () => {
  test('the primary menu opens with F10 and its button, moves with the arrows, closes with Escape', async () => {
    await withApp(stored(), async (app, session) => {
      await session.waitForElement('.post-item', 30_000);
      await focusWindow();
      await xdotool('key', 'F10');
      await session.waitForElement('.primary-menu');
      assert.equal(await session.execute(
        'return document.querySelector(".btn-menu").getAttribute("aria-expanded");'), 'true');
      assert.deepEqual(await session.execute(`return [...document.querySelectorAll(
        '.primary-menu .menu-item-label')].map((l) => l.innerText);`),
      ['Follow the desktop', 'Light', 'Dark', 'Project settings', 'Keyboard Shortcuts',
        'About Inkharbor']);
      await waitFor('the focus on the first entry', async () =>
        (await activeText(session)) === 'Follow the desktop');
      await xdotool('key', 'Down', 'Down', 'Down');
      await waitFor('the arrows to move the focus', async () =>
        (await activeText(session)) === 'Project settings');
      await xdotool('key', 'Up', 'Up', 'Up', 'Up');
      await waitFor('the arrows to wrap around', async () =>
        (await activeText(session)).startsWith('About Inkharbor'));
      await xdotool('key', 'Escape');
      await gone(session, '.primary-menu');
      await waitFor('the focus back on ☰', async () => (await activeClass(session)) === 'btn-menu');

      await session.click('.btn-menu');
      await session.waitForElement('.primary-menu');
      await lookInBothPalettes(app, 'primary-menu');
      // A click beside it closes it.
      await session.clickAt(400, 400);
      await gone(session, '.primary-menu');
    });
  });

  test('the shortcuts window opens with Ctrl+?, F1 and the menu, and lists the shortcuts', async () => {
    await withApp(stored(), async (app, session) => {
      await session.waitForElement('.post-item', 30_000);
      for (const keys of ['ctrl+question', 'F1']) {
        await focusWindow();
        await xdotool('key', keys);
        await session.waitForElement('.modal.shortcuts-window');
        assert.equal(await session.text('#shortcuts-title'), 'Keyboard Shortcuts');
        await waitFor('the focus in the window', async () =>
          (await activeClass(session)).includes('shortcuts-window'));
        await xdotool('key', 'Escape');
        await gone(session, '.modal');
      }
      await session.click('.btn-menu');
      await session.click('.primary-menu .menu-item[aria-keyshortcuts]');
      await session.waitForElement('.modal.shortcuts-window');
      const actions = await session.execute(
        'return [...document.querySelectorAll(".shortcut-action")].map((a) => a.innerText);');
      for (const action of ['Keyboard shortcuts', 'Main menu', 'New post', 'Settings', 'Reload posts',
        'Close the window', 'Search posts', 'Save changes', 'Find and replace',
        'Stop the running generation']) {
        assert.ok(actions.includes(action), `${action} in ${JSON.stringify(actions)}`);
      }
      await lookInBothPalettes(app, 'shortcuts-window');
    });
  });

  test('About shows the version, the website and the license the metainfo gives', async () => {
    const metainfo = await readFile(
      join(ROOT, 'data/io.github.inkharbor.Inkharbor.metainfo.xml'), 'utf8');
    const version = /<release version="([^"]+)"/.exec(metainfo)[1];
    const homepage = /<url type="homepage">([^<]+)<\/url>/.exec(metainfo)[1];
    const license = /<project_license>([^<]+)<\/project_license>/.exec(metainfo)[1];
    await withApp(stored(), async (app, session) => {
      await session.waitForElement('.post-item', 30_000);
      await session.click('.btn-menu');
      const about = await waitFor('the About entry', async () => {
        const items = await session.execute(`return [...document.querySelectorAll(
          '.primary-menu .menu-item')].map((i) => i.innerText);`);
        return items.includes('About Inkharbor') ? items.indexOf('About Inkharbor') : null;
      });
      await session.execute('document.querySelectorAll(".primary-menu .menu-item")[arguments[0]].click();',
        [about]);
      await session.waitForElement('.modal.about-dialog');
      assert.equal(await session.text('.about-version'), `Version ${version}`);
      assert.equal(await session.text('.about-website'), homepage);
      assert.ok((await session.text('.about-license')).includes(license));
      await lookInBothPalettes(app, 'about-dialog');
      await xdotool('key', 'Escape');
      await gone(session, '.modal');
    });
  });

  test('Ctrl+Q and Ctrl+W with a draft ask first; Discard closes the window', async () => {
    const app = await App.start(stored());
    try {
      const { session } = app;
      await selectRow(session, (await session.execute(
        'return document.querySelector(".post-item-title").innerText;')));
      await session.waitForElement('.md-editor');
      await editorCaret(session, (await editorValue(session)).length);
      await focusWindow();
      await xdotool('type', '--delay', '20', ' Houle.');
      await session.waitForElement('.unsaved-marker');
      for (const keys of ['ctrl+q', 'ctrl+w']) {
        await xdotool('key', keys);
        await session.waitForElement('.close-question');
        assert.equal(await session.text('#close-question-title'), 'Unsaved changes');
        await xdotool('key', 'Escape');
        await gone(session, '.close-question');
      }
      await xdotool('key', 'ctrl+q');
      await session.waitForElement('.close-question');
      await session.execute(`[...document.querySelectorAll('.close-question button')]
        .find((b) => b.innerText === 'Discard').click();`).catch(() => {});
      await waitFor('the app to end', async () => (await appPid(app.paths.configHome)) === null);
    } finally {
      await app.close().catch(() => {});
    }
  });

  test('Ctrl+N leaves the post for a new one, the focus in its title', async () => {
    await withApp(stored(), async (_app, session) => {
      await session.waitForElement('.post-item', 30_000);
      await selectRow(session, await session.execute(
        'return document.querySelector(".post-item-title").innerText;'));
      await session.waitForElement('.md-editor');
      await editorCaret(session, 0);
      await focusWindow();
      await xdotool('key', 'ctrl+n');
      await waitFor('the new post form', async () => (await session.find('.md-editor')) === null &&
        (await session.execute('return document.activeElement?.id;')) === 'post-title');
      assert.equal(await session.find('.post-item.selected'), null);
      await xdotool('type', '--delay', '20', 'Titre');
      await waitFor('the title typed', async () => (await session.execute(
        'return document.querySelector("#post-title").value;')) === 'Titre');
    });
  });

  test('the palette chosen is kept after a restart; "Follow the desktop" gives it back', async () => {
    const first = await App.start(stored());
    let chosen;
    try {
      const { session } = first;
      await session.waitForElement('.post-item', 30_000);
      await session.click('.btn-theme');
      chosen = await waitFor('a palette chosen', async () =>
        (await session.execute('return document.body.className;')) || null);
      await waitFor('the palette stored', async () =>
        (await first.storedConfig()).palette === chosen);
      await first.close({ keepFiles: true });
    } catch (error) {
      await first.close();
      throw error;
    }
    const again = await App.start({ again: first.paths });
    try {
      const { session } = again;
      await session.waitForElement('.post-item', 30_000);
      await waitFor(`the ${chosen} palette at start`, async () =>
        (await session.execute('return document.body.className;')) === chosen);
      assert.equal(await session.execute('return document.querySelector(".btn-theme").title;'),
        chosen === 'light' ? 'Switch to dark mode' : 'Switch to light mode');
      await again.screenshot(`palette-kept-${chosen}`);
      await session.click('.btn-menu');
      assert.equal(await session.execute(
        'return document.querySelector(".menu-item[aria-checked=true]").innerText.trim();'),
      chosen === 'light' ? 'Light' : 'Dark');
      await session.click('.primary-menu .menu-palette .menu-item');
      await waitFor('the class taken off', async () =>
        (await session.execute('return document.body.className;')) === '');
      await waitFor('the choice forgotten', async () =>
        !('palette' in (await again.storedConfig())));
    } finally {
      await again.close();
    }
  });

  test('"Change folder" offers the recent projects: one picked opens, cancelling keeps the project', async () => {
    const options = {
      prepare: async (paths) => {
        await cp(paths.project, join(paths.dir, 'harbour'), { recursive: true });
      },
      config: (paths) => ({
        project_path: paths.project, provider: 'Claude', api_key: 'sk-e2e',
        recent_projects: [join(paths.dir, 'harbour'), join(paths.dir, 'gone')],
      }),
    };
    await withApp(options, async (app, session) => {
      const harbour = join(app.paths.dir, 'harbour');
      await session.waitForElement('.post-item', 30_000);
      const before = await app.storedConfig();
      for (const leave of ['Cancel', 'Escape']) {
        await session.click('.topbar > .btn-danger');
        await session.waitForElement('.modal.project-chooser');
        assert.deepEqual(await session.execute(`return [...document.querySelectorAll(
          '.recent-project-path')].map((p) => p.innerText);`), [harbour]);
        await waitFor('the focus on the recent project', async () =>
          (await activeClass(session)) === 'recent-project');
        if (leave === 'Cancel') {
          await lookInBothPalettes(app, 'project-chooser');
          await session.click('.project-chooser .modal-footer .btn-small');
        } else {
          await focusWindow();
          await xdotool('key', 'Escape');
        }
        await gone(session, '.modal');
        assert.equal(await session.text('.topbar-path'), app.paths.project);
        assert.deepEqual(await app.storedConfig(), before);
      }
      await session.click('.topbar > .btn-danger');
      await session.click('.recent-project');
      await waitFor('the recent project open', async () =>
        (await session.text('.topbar-path')) === harbour);
      await session.waitForElement('.post-item');
      assert.deepEqual(await app.storedConfig(), {
        project_path: harbour, provider: 'Claude', api_key: 'sk-e2e',
        recent_projects: [app.paths.project, join(app.paths.dir, 'gone')],
      });
    });
  });
});
