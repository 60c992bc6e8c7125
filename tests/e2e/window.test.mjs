// End-to-end tests of the real window: the app runs under Xvfb, started and driven by
// WebKitWebDriver; native parts (window title, the GTK folder dialog) go through xdotool.
// run.sh provides DISPLAY, QUILL_E2E_DRIVER (the driver's URL), QUILL_E2E_LAUNCH (launch.sh),
// QUILL_E2E_FIXTURES and QUILL_E2E_ARTIFACTS.
import assert from 'node:assert/strict';
import { mkdir, stat } from 'node:fs/promises';
import { createServer } from 'node:http';
import { before, describe, test } from 'node:test';

import { ARTIFACTS, DRIVER, rootScreenshot, windowsNamed, withApp, xdotool } from './app.mjs';
import { waitFor, waitForDriver } from './webdriver.mjs';

const DIALOG_TITLE = 'Select blog project folder';

function luminance(cssColour) {
  const [r, g, b] = cssColour.match(/\d+(\.\d+)?/g).map(Number);
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

async function bodyLook(session) {
  return session.execute(
    'return [document.body.className, getComputedStyle(document.body).backgroundColor];');
}

const SETUP_TEXTS = {
  h1: 'Inkharbor',
  subtitle: 'Select your blog project folder. You can configure the LLM provider afterwards.',
  hint: 'Expected structure: content/{fr,en}/{queue,blog}/*.md',
  button: 'Open Project Folder',
};

async function expectSetupScreen(session) {
  await session.waitForElement('.setup-screen');
  assert.equal(await session.text('.setup-card h1'), SETUP_TEXTS.h1);
  assert.equal(await session.text('.setup-subtitle'), SETUP_TEXTS.subtitle);
  assert.equal(await session.text('.setup-hint'), SETUP_TEXTS.hint);
  assert.equal(await session.text('.setup-hint code'), 'content/{fr,en}/{queue,blog}/*.md');
  assert.equal(await session.text('.setup-card button.btn-primary'), SETUP_TEXTS.button);
  assert.equal(await session.find('.layout'), null);
}

before(async () => {
  await mkdir(ARTIFACTS, { recursive: true });
  await waitForDriver(DRIVER);
});

describe('first run', () => {
  test('opens the Inkharbor window at 1280x800 on the setup screen', async () => {
    await withApp({}, async (app, session) => {
      await expectSetupScreen(session);
      await app.screenshot('setup-screen');

      const windows = await waitFor('the Inkharbor window', async () => {
        const found = await windowsNamed('Inkharbor');
        return found.length === 1 ? found : null;
      });
      assert.equal(await xdotool('getwindowname', windows[0]), 'Inkharbor');
      assert.deepEqual(await session.execute('return [innerWidth, innerHeight];'), [1280, 800]);
      const geometry = await xdotool('getwindowgeometry', windows[0]);
      assert.match(geometry, /Geometry: 1280x800/);

      // Nothing is written before a folder is chosen.
      await assert.rejects(stat(app.configFile), { code: 'ENOENT' });
    });
  });

  test('cannot be made smaller than 800x600', async () => {
    await withApp({}, async (_app, session) => {
      await session.waitForElement('.setup-screen');
      await session.setWindowRect({ width: 500, height: 400 });
      const [width, height] = await session.execute('return [innerWidth, innerHeight];');
      assert.deepEqual([width, height], [800, 600]);
      await session.setWindowRect({ width: 1000, height: 700 });
      assert.deepEqual(await session.execute('return [innerWidth, innerHeight];'), [1000, 700]);
    });
  });
});

describe('stored project', () => {
  const stored = {
    config: (paths) => ({ project_path: paths.project, provider: 'Claude', api_key: 'sk-e2e' }),
  };

  test('shows the main layout at once with the project name, path, provider and tabs',
    async () => {
      await withApp(stored, async (app, session) => {
        await session.waitForElement('.layout');
        assert.deepEqual(await windowsNamed(DIALOG_TITLE), []);
        assert.equal(await session.text('.topbar-title'), 'Inkharbor');
        assert.equal(await session.text('.topbar-project-name'), 'Tidewater Journal');
        assert.equal(await session.text('.topbar-path'), app.paths.project);
        assert.equal(await session.text('.provider-badge'), 'Claude');
        assert.equal(await session.text('.topbar .mode-tabs .tab.active'), 'Blog');
        await app.screenshot('main-layout-blog');

        const tabs = await session.findAll('.topbar .mode-tabs button');
        assert.equal(tabs.length, 2);
        await session.call('POST', `/element/${tabs[1]}/click`, {});
        await waitFor('the LinkedIn tab to be active',
          async () => (await session.text('.topbar .mode-tabs .tab.active')) === 'LinkedIn');
        assert.deepEqual(
          await session.execute(
            'return [...document.querySelectorAll(".topbar .mode-tabs button")].map(b => b.className);'),
          ['tab', 'tab active']);
        await app.screenshot('main-layout-linkedin');
      });
    });

  test('the theme button sets the body class and repaints the palette', async () => {
    await withApp(stored, async (app, session) => {
      await session.waitForElement('.btn-theme');
      const prefersLight = await session.execute(
        "return window.matchMedia('(prefers-color-scheme: light)').matches;");
      // The colour-scheme query at start makes the button offer the other palette.
      const offer = prefersLight ? 'Switch to dark mode' : 'Switch to light mode';
      await waitFor(`the theme button to offer "${offer}"`, async () =>
        (await session.execute('return document.querySelector(".btn-theme").title;')) === offer);
      const [initialClass, initialBackground] = await bodyLook(session);
      assert.equal(initialClass, '');

      await session.click('.btn-theme');
      const first = prefersLight ? 'dark' : 'light';
      await waitFor(`body class "${first}"`, async () => (await bodyLook(session))[0] === first);
      const [, firstBackground] = await bodyLook(session);
      assert.notEqual(firstBackground, initialBackground);
      assert.equal(luminance(firstBackground) < 128, first === 'dark', firstBackground);
      await app.screenshot(`main-layout-${first}`);

      await session.click('.btn-theme');
      const second = first === 'dark' ? 'light' : 'dark';
      await waitFor(`body class "${second}"`, async () => (await bodyLook(session))[0] === second);
      const [, secondBackground] = await bodyLook(session);
      assert.equal(luminance(secondBackground) < 128, second === 'dark', secondBackground);
      await app.screenshot(`main-layout-${second}`);
    });
  });

  test('"Change folder" opens the project chooser; cancelling keeps the project and the settings', async () => {
    await withApp(stored, async (app, session) => {
      await session.waitForElement('.layout');
      const buttons = await session.findAll('.topbar button');
      const labels = await session.execute(
        'return [...document.querySelectorAll(".topbar button")].map((b) => b.innerText);');
      const change = buttons[labels.indexOf('Change folder')];
      assert.ok(change, `no "Change folder" among ${JSON.stringify(labels)}`);
      await session.call('POST', `/element/${change}/click`, {});

      await session.waitForElement('.modal.project-chooser');
      await app.screenshot('chooser-after-change-folder');
      await session.click('.project-chooser .modal-footer .btn-small');
      await waitFor('the chooser to close', async () => (await session.find('.modal')) === null);
      assert.equal(await session.text('.topbar-path'), app.paths.project);
      assert.deepEqual(await app.storedConfig(),
        { project_path: app.paths.project, provider: 'Claude', api_key: 'sk-e2e' });
    });
  });
});

describe('folder dialog', () => {
  async function openDialog(session) {
    await session.click('.setup-card button.btn-primary');
    const [dialog] = await waitFor('the folder dialog', () => windowsNamed(DIALOG_TITLE)
      .then((found) => (found.length ? found : null)));
    await xdotool('windowfocus', '--sync', dialog);
    return dialog;
  }

  async function dialogGone() {
    await waitFor('the folder dialog to close',
      async () => (await windowsNamed(DIALOG_TITLE)).length === 0);
  }

  test('choosing a folder in the GTK dialog shows its project', async () => {
    await withApp({}, async (app, session) => {
      await expectSetupScreen(session);
      await openDialog(session);
      // GTK opens on "Recent" (empty here), where a typed location is not taken: go home first,
      // then type the path. The folder's own name completes inline; Delete drops the completion
      // so that Return opens the typed folder.
      await xdotool('key', '--delay', '100', 'alt+Home', 'ctrl+l', 'ctrl+a', 'BackSpace');
      await xdotool('type', '--delay', '15', `${app.paths.project}/`);
      await new Promise((resolve) => setTimeout(resolve, 500));
      await rootScreenshot('folder-dialog');
      await xdotool('key', '--delay', '100', 'Delete', 'Return');
      await dialogGone();

      await session.waitForElement('.layout');
      assert.equal(await session.text('.topbar-path'), app.paths.project);
      assert.equal(await session.text('.topbar-project-name'), 'Tidewater Journal');
      assert.deepEqual(await app.storedConfig(),
        { project_path: app.paths.project, provider: 'DeepSeek', api_key: null });
      await app.screenshot('main-layout-after-dialog');
    });
  });

  test('cancelling the dialog leaves the setup screen and writes nothing', async () => {
    await withApp({}, async (app, session) => {
      await expectSetupScreen(session);
      await openDialog(session);
      await xdotool('key', 'Escape');
      await dialogGone();
      await expectSetupScreen(session);
      await assert.rejects(stat(app.configFile), { code: 'ENOENT' });
    });
  });
});

describe('page isolation', () => {
  // HTML as a post may carry it (the preview shows rendered Markdown, raw HTML included). It tries
  // to run code through an inline handler, a frame and a script, to reach the network, and to
  // navigate away; the page must stay ours and quiet.
  test("a post's HTML cannot run code, fetch anything or navigate", async () => {
    const requests = [];
    const server = createServer((request, response) => {
      requests.push(request.url);
      response.end('<p>away</p>');
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const origin = `http://127.0.0.1:${server.address().port}`;
    try {
      await withApp({}, async (_app, session) => {
        await session.waitForElement('.setup-screen');
        const post = [
          '<img src="data:," onerror="document.body.dataset.ran = \'handler\'">',
          '<script>document.body.dataset.ran = \'script\'</script>',
          `<iframe srcdoc="<script>parent.document.body.dataset.ran = 'frame'</script>"></iframe>`,
          `<iframe src="${origin}/frame"></iframe>`,
          `<img src="${origin}/pixel.png">`,
          `<a id="away" href="${origin}/page">away</a>`,
          `<form id="send" action="${origin}/form"><button>send</button></form>`,
        ].join('');
        await session.execute(
          'const post = document.createElement("div"); post.innerHTML = arguments[0];' +
          'document.body.append(post);', [post]);
        await session.click('#away');
        await session.execute('document.getElementById("send").submit();');
        await session.execute('location.reload();');
        await new Promise((resolve) => setTimeout(resolve, 1500));
        await session.painted();

        assert.equal(await session.execute('return location.href;'), 'quill://app/');
        // Still the same document: a reload would have dropped the inserted post.
        assert.notEqual(await session.find('#away'), null);
        assert.equal(await session.execute('return document.body.dataset.ran ?? null;'), null);
        await expectSetupScreen(session);
      });
      assert.deepEqual(requests, []);
    } finally {
      server.close();
    }
  });
});
