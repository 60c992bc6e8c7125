// The keyboard in the real window, with real key presses (xdotool): Tab order and the focus
// ring, Enter and Space on list rows, and the shortcuts Ctrl+, (settings), Ctrl+R (reload the
// lists, never the page), Ctrl+S (save the editor) and Escape (close the dialog).
import assert from 'node:assert/strict';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { before, describe, test } from 'node:test';

import {
  ARTIFACTS, DRIVER, editorCaret, editorValue, focusWindow, rowTitles, withApp, xdotool,
} from './app.mjs';
import { waitFor, waitForDriver } from './webdriver.mjs';

const QUEUE_FR = 'content/fr/queue';
const stored = {
  config: (paths) => ({ project_path: paths.project, provider: 'Claude', api_key: null }),
  prepare: (paths) => writeFile(join(paths.project, QUEUE_FR, 'bouee.md'),
    '---\ntitle: "La bouée"\ndate: "2024-05-01"\nstatus: "draft"\nlang: "fr"\n---\n\nRouge.\n'),
};

before(async () => {
  await mkdir(ARTIFACTS, { recursive: true });
  await waitForDriver(DRIVER);
});

const focused = (session) => session.execute(`const e = document.activeElement;
  return e === null || e === document.body ? '' : e.className + ':' + e.innerText;`);
const selectedTitle = (session) => session.execute(
  'return document.querySelector(".post-item.selected .post-item-title")?.innerText ?? null;');

// Focuses the first match, where the next Tab starts from.
function startAt(session, selector) {
  return session.execute('document.querySelector(arguments[0]).focus();', [selector]);
}

// Presses Tab until the focused element matches `selector`; fails after `limit` presses.
async function tabTo(session, selector, limit = 30) {
  for (let i = 0; i < limit; i++) {
    await xdotool('key', 'Tab');
    if (await session.execute('return document.activeElement.matches(arguments[0]);', [selector])) {
      return;
    }
  }
  assert.fail(`${limit} Tabs never reached ${selector} (at ${await focused(session)})`);
}

describe('keyboard', () => {
  test('Tab reaches the buttons and the list with a visible ring; Enter and the arrows select rows',
    async () => {
      await withApp(stored, async (app, session) => {
        await session.waitForElement('.post-item');
        await focusWindow();
        for (const theme of ['dark', 'light']) {
          await session.execute('document.body.className = arguments[0];', [theme]);
          await startAt(session, '.topbar .mode-tabs button');
          await tabTo(session, '.topbar .btn-icon');
          // The ring is the palette's accent, solid and 2px wide, around what has the focus.
          const [style, width, colour, accent] = await session.execute(`
            const e = getComputedStyle(document.activeElement);
            const probe = document.createElement('i');
            probe.style.color = 'var(--blue)';
            document.body.append(probe);
            const accent = getComputedStyle(probe).color;
            probe.remove();
            return [e.outlineStyle, e.outlineWidth, e.outlineColor, accent];`);
          assert.deepEqual([style, width, colour], ['solid', '2px', accent], theme);
          await app.screenshot(`keyboard-focus-ring-${theme}`);
        }

        // Tab order: top bar, then the list's language tabs, then the rows' title buttons.
        await startAt(session, '.topbar .mode-tabs button');
        const order = [await focused(session)];
        for (let i = 0; i < 11; i++) {
          await xdotool('key', 'Tab');
          order.push(await focused(session));
        }
        const at = (prefix) => order.findIndex((f) => f.startsWith(prefix));
        assert.ok(at('btn-small:') < at('tab active:FR') && at('tab active:FR') < at('post-item-title:'),
          `Tab order: ${JSON.stringify(order)}`);

        const [first, second] = await rowTitles(session);
        assert.deepEqual([first, second].sort(), ['La bouée', 'Marée haute']);
        await startAt(session, '.panel-left .lang-tabs button');
        await tabTo(session, '.post-item-title');
        assert.equal(await focused(session), `post-item-title:${first}`);
        await xdotool('key', 'Return');
        await waitFor('Enter to select the row', async () =>
          (await selectedTitle(session)) === first);
        // The list is one Tab stop: the arrows move the selection, and the focus with it.
        await xdotool('key', 'Down');
        await waitFor('Down to select the next row', async () =>
          (await selectedTitle(session)) === second && (await focused(session)) === `post-item-title:${second}`);
        await xdotool('key', 'Up');
        await waitFor('Up to select the row above', async () =>
          (await selectedTitle(session)) === first && (await focused(session)) === `post-item-title:${first}`);
        // End and Home go to the lists' last row and back to the first.
        const last = await session.execute(
          'const t = document.querySelectorAll(".post-item-title"); return t[t.length - 1].innerText;');
        await xdotool('key', 'End');
        await waitFor('End to select the last row', async () =>
          (await selectedTitle(session)) === last && (await focused(session)) === `post-item-title:${last}`);
        await xdotool('key', 'Home');
        await waitFor('Home to select the first row', async () =>
          (await selectedTitle(session)) === first && (await focused(session)) === `post-item-title:${first}`);
        // Publish and ✕ of the selected row follow it, then Tab leaves the list.
        await xdotool('key', 'Tab');
        assert.equal(await focused(session), 'btn-micro btn-publish:Publish');
        await xdotool('key', 'space');
        await waitFor('the status after Publish', async () =>
          (await session.execute('return document.querySelector(".list-status")?.innerText ?? "";'))
            .startsWith('Published: '));
        await waitFor('the focus on the next row', async () =>
          (await focused(session)) === `post-item-title:${second}`);
      });
    });

  test('Ctrl+, opens the settings, Escape closes them, Ctrl+R reloads the lists, Ctrl+S saves',
    async () => {
      await withApp(stored, async (app, session) => {
        await session.waitForElement('.post-item');
        await focusWindow();

        await xdotool('key', 'ctrl+comma');
        await session.waitForElement('.modal');
        assert.ok(await session.execute('return document.querySelector(".modal").contains(document.activeElement);'),
          'the dialog takes the focus');
        await xdotool('key', 'Escape');
        await waitFor('Escape to close the dialog', async () => (await session.find('.modal')) === null);

        // A row selected, the caret in its editor: Ctrl+R still reaches the lists.
        await session.click('.post-item');
        await session.waitForElement('.md-editor');
        const selected = await selectedTitle(session);
        await session.execute('window.__sameDocument = true; document.querySelector(".md-editor").focus();');
        await writeFile(join(app.paths.project, QUEUE_FR, 'phare.md'),
          '---\ntitle: "Le phare"\ndate: "2024-04-01"\nstatus: "draft"\nlang: "fr"\n---\n\nBlanc.\n');
        await xdotool('key', 'ctrl+r');
        await waitFor('Ctrl+R to list the new post', async () =>
          (await rowTitles(session)).includes('Le phare'));
        assert.equal(await session.execute('return window.__sameDocument === true;'), true,
          'the page itself was reloaded');
        assert.equal(await selectedTitle(session), selected);

        // Ctrl+S saves what was typed, where Save changes would.
        const file = join(app.paths.project, QUEUE_FR,
          selected === 'La bouée' ? 'bouee.md' : 'maree-haute.md');
        await editorCaret(session, (await editorValue(session)).length);
        await focusWindow();
        await xdotool('type', '--delay', '20', 'Au large.');
        await waitFor('the keys to reach the editor', async () =>
          (await editorValue(session)).endsWith('Au large.'));
        await xdotool('key', 'ctrl+s');
        await waitFor('Ctrl+S to save', async () =>
          (await readFile(file, 'utf8')).endsWith('Au large.'));
        assert.equal(await session.text('.editor-wrap .status-msg'), 'Saved.');
      });
    });
});
