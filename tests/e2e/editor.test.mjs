// The source editor in the real window, with real keys (xdotool): undo and redo, search, a CRLF
// post saved byte for byte, unsaved text kept across posts, tabs and families, the row marker,
// the question on closing the window (each answer), and a kill -9 followed by a restart that
// offers the draft back.
import assert from 'node:assert/strict';
import { mkdir, readFile, readdir, rename, rm, symlink, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { before, describe, test } from 'node:test';

import {
  App, ARTIFACTS, DRIVER, appPid, editorCaret, editorSelection, editorValue, focusWindow,
  closeWindow, selectRow, windowsNamed, withApp, xdotool,
} from './app.mjs';
import { waitFor, waitForDriver } from './webdriver.mjs';

const QUEUE_FR = 'content/fr/queue';
const QUEUE_EN = 'content/en/queue';
const DRAFTS = ['.local', 'state', 'quilltide', 'drafts'];

function post(title, body, lang = 'fr') {
  return `---\ntitle: "${title}"\ndate: "2024-06-01"\nstatus: "draft"\nlang: "${lang}"\n---\n\n${body}`;
}

const project = (files) => ({
  config: (paths) => ({ project_path: paths.project, provider: 'Claude', api_key: 'sk-e2e' }),
  prepare: async (paths) => {
    for (const [dir, name, text] of files) await writeFile(join(paths.project, dir, name), text);
  },
});

const TWO_POSTS = project([
  [QUEUE_FR, 'ancre.md', post("L'ancre", 'Fond de sable.\n')],
  [QUEUE_FR, 'bouee.md', post('La bouée', 'Rouge et verte.\n')],
]);

const marked = (session) => session.execute(`return [...document.querySelectorAll('.post-item')]
  .filter((r) => r.querySelector('.unsaved-marker[aria-label="Unsaved changes"]'))
  .map((r) => r.querySelector('.post-item-title').innerText);`);
const status = (session) => session.execute(
  'return document.querySelector(".editor-wrap .status-msg")?.innerText ?? "";');

// Types `keys` at the end of the open post and waits until the editor holds them.
async function typeAtEnd(session, keys) {
  const before = await editorValue(session);
  await editorCaret(session, before.length);
  await focusWindow();
  await xdotool('type', '--delay', '20', keys);
  await waitFor(`"${keys}" in the editor`, async () => (await editorValue(session)) === before + keys);
  return before + keys;
}

// Clicks the button; one that closes the window takes the driver's window with it.
async function clickClosing(session, scope, label) {
  await clickButton(session, scope, label).catch((error) => {
    if (!/no such window/.test(String(error))) throw error;
  });
}

async function clickButton(session, scope, label) {
  const labels = await session.execute(
    'return [...document.querySelectorAll(arguments[0])].map((b) => b.innerText);', [scope]);
  const index = labels.indexOf(label);
  if (index < 0) throw new Error(`no "${label}" in ${JSON.stringify(labels)}`);
  const buttons = await session.findAll(scope);
  await session.call('POST', `/element/${buttons[index]}/click`, {});
}

// The project in the home as "blog" (so that "~/blog" names it), with a link "link" to it in the
// working directory; `stored` spells it in the settings file.
const homeBlog = (stored) => ({
  config: (paths) => ({ project_path: stored(paths), provider: 'Claude', api_key: 'sk-e2e' }),
  prepare: async (paths) => {
    await TWO_POSTS.prepare(paths);
    await rename(paths.project, join(paths.home, 'blog'));
    await symlink(join(paths.home, 'blog'), join(paths.dir, 'link'));
  },
});

async function useTheme(session, theme) {
  for (let i = 0; i < 2; i++) {
    if ((await session.execute('return document.body.className;')) === theme) return;
    await session.click('.btn-theme');
    await session.painted();
  }
  assert.equal(await session.execute('return document.body.className;'), theme);
}

// Types into "La bouée", waits for its draft on disk and kills the app; gives the edited text.
async function draftThenKill(app) {
  try {
    await selectRow(app.session, 'La bouée');
    const edited = await typeAtEnd(app.session, ' Perdu ?');
    await waitFor('the draft on disk', async () => (await draftFiles(app.paths)).length === 1,
      30_000);
    await app.kill();
    return edited;
  } catch (error) {
    await app.close();
    throw error;
  }
}

const notices = (session) => session.execute(
  'return [...document.querySelectorAll(".draft-notice")].map((n) => n.innerText);');

async function draftFiles(paths) {
  try {
    return (await readdir(join(paths.home, ...DRAFTS))).filter((n) => n.endsWith('.json'));
  } catch {
    return [];
  }
}

before(async () => {
  await mkdir(ARTIFACTS, { recursive: true });
  await waitForDriver(DRIVER);
});

describe('source editor', () => {
  test('undo and redo with real keys; Ctrl+F finds and replaces', async () => {
    await withApp(TWO_POSTS, async (app, session) => {
      await selectRow(session, "L'ancre");
      const original = await editorValue(session);
      await typeAtEnd(session, 'abc');
      await xdotool('key', 'ctrl+z');
      await waitFor('Ctrl+Z to undo the typing', async () => (await editorValue(session)) === original);
      await xdotool('key', 'ctrl+shift+z');
      await waitFor('Ctrl+Shift+Z to redo it', async () =>
        (await editorValue(session)) === `${original}abc`);
      await xdotool('key', 'ctrl+z');
      await waitFor('undo again', async () => (await editorValue(session)) === original);
      await xdotool('key', 'ctrl+y');
      await waitFor('Ctrl+Y to redo it', async () => (await editorValue(session)) === `${original}abc`);

      await xdotool('key', 'ctrl+f');
      await session.waitForElement('.md-editor .cm-search');
      await xdotool('type', '--delay', '20', 'sable');
      await xdotool('key', 'Return');
      await waitFor('the match to be selected', async () => {
        const [from, to] = await editorSelection(session);
        return (await editorValue(session)).slice(from, to) === 'sable';
      });
      await app.screenshot('editor-search');
      // Replace: the panel's replace field, then "replace all".
      await session.execute(`const f = document.querySelector('.md-editor .cm-search input[name=replace]');
        f.focus(); f.select();`);
      await xdotool('type', '--delay', '20', 'galets');
      await clickButton(session, '.md-editor .cm-search button', 'replace all');
      await waitFor('the replacement', async () =>
        (await editorValue(session)) === `${original}abc`.replace('sable', 'galets'));
      await xdotool('key', 'Escape');
      await waitFor('Escape to close the search', async () =>
        (await session.find('.md-editor .cm-search')) === null);
    });
  });

  test('a caret put at the end of a 200 KB table row is on screen, in the drawn text', async () => {
    const cells = 50_000;
    const row = `|${' x |'.repeat(cells)}`;
    const text = post('Tableau', `|${' h |'.repeat(cells)}\n|${'-|'.repeat(cells)}\n${row}\n`);
    await withApp(project([[QUEUE_FR, 'tableau.md', text]]), async (app, session) => {
      await selectRow(session, 'Tableau');
      await waitFor('the post in the editor', async () => (await editorValue(session)) === text);
      const end = text.lastIndexOf(row) + row.length;
      await editorCaret(session, end);
      // The caret's node holds the row's last cells, and it lies inside the editor's box.
      await waitFor('the caret in view', () => session.execute(`
        const sel = getSelection();
        const box = document.querySelector('.md-editor .cm-scroller').getBoundingClientRect();
        const caret = sel.getRangeAt(0).getBoundingClientRect();
        return sel.focusNode.nodeType === Node.TEXT_NODE &&
          sel.focusNode.nodeValue.slice(0, sel.focusOffset).endsWith(' x | x |') &&
          caret.top >= box.top && caret.bottom <= box.bottom;`), 5_000);
      await focusWindow();
      await xdotool('type', 'q');
      await waitFor('the key in the row', async () =>
        (await editorValue(session)) === `${text.slice(0, end)}q${text.slice(end)}`);
    });
  });

  test('a CRLF post without a final newline is saved byte for byte', async () => {
    const text = '---\r\ntitle: "Crlf"\r\nlang: "fr"\r\n---\r\n\r\nLigne\tun 𝕏 😀\r\nFin';
    await withApp(project([[QUEUE_FR, 'crlf.md', text]]), async (app, session) => {
      await selectRow(session, 'Crlf');
      assert.equal(await editorValue(session), text);
      await typeAtEnd(session, '!');
      await xdotool('key', 'Return');
      await xdotool('type', '--delay', '20', 'z');
      await waitFor('the new line', async () => (await editorValue(session)) === `${text}!\r\nz`);
      await xdotool('key', 'ctrl+s');
      await waitFor('"Saved."', async () => (await status(session)) === 'Saved.');
      assert.equal(await readFile(join(app.paths.project, QUEUE_FR, 'crlf.md'), 'utf8'),
        `${text}!\r\nz`);
    });
  });

  test('an English post without a lang key is saved where it was opened', async () => {
    const text = '---\ntitle: "Harbour"\n---\n\nCalm.\n';
    await withApp(project([[QUEUE_EN, 'harbour.md', text]]), async (app, session) => {
      await clickButton(session, '.lang-tabs button', 'EN');
      await selectRow(session, 'Harbour');
      assert.equal(await session.text('.preview-lang-badge'), 'EN');
      await typeAtEnd(session, 'Wind.');
      await xdotool('key', 'ctrl+s');
      await waitFor('"Saved."', async () => (await status(session)) === 'Saved.');
      assert.equal(await readFile(join(app.paths.project, QUEUE_EN, 'harbour.md'), 'utf8'),
        `${text}Wind.`);
      await assert.rejects(readFile(join(app.paths.project, QUEUE_FR, 'harbour.md')));
    });
  });
});

describe('unsaved changes', () => {
  test('are kept across posts, tabs and families, with the caret, and marked on the row',
    async () => {
      await withApp(TWO_POSTS, async (app, session) => {
        await selectRow(session, "L'ancre");
        const edited = await typeAtEnd(session, ' Chaine.');
        const caret = await editorSelection(session);
        await waitFor('the row marker', async () =>
          JSON.stringify(await marked(session)) === JSON.stringify(["L'ancre"]));
        await app.screenshot('editor-unsaved-marker');

        await selectRow(session, 'La bouée');
        assert.notEqual(await editorValue(session), edited);
        await selectRow(session, "L'ancre");
        assert.equal(await editorValue(session), edited);
        assert.deepEqual(await editorSelection(session), caret);

        await clickButton(session, '.lang-tabs button', 'EN');
        await clickButton(session, '.lang-tabs button', 'FR');
        await waitFor('the marker after the tab switch', async () =>
          (await marked(session)).includes("L'ancre"));
        await clickButton(session, '.topbar .mode-tabs button', 'LinkedIn');
        await waitFor('the LinkedIn family', async () => (await session.find('.md-editor')) === null);
        await clickButton(session, '.topbar .mode-tabs button', 'Blog');
        await session.waitForElement('.md-editor');
        await waitFor('the draft after the family switch', async () =>
          (await editorValue(session)) === edited);
        assert.deepEqual(await marked(session), ["L'ancre"]);

        // Typed back to the file's text: nothing unsaved any more.
        await editorCaret(session, edited.length);
        await focusWindow();
        for (let i = 0; i < ' Chaine.'.length; i++) await xdotool('key', 'BackSpace');
        await waitFor('the marker to go', async () => (await marked(session)).length === 0);
      });
    });

  test('closing the window asks: Cancel keeps it, Discard and Save all close it', async () => {
    // Cancel, then Discard.
    let app = await App.start(TWO_POSTS);
    try {
      const session = app.session;
      await selectRow(session, "L'ancre");
      await typeAtEnd(session, ' Houle.');
      await closeWindow();
      await session.waitForElement('.close-question');
      await app.screenshot('editor-close-question');
      await xdotool('key', 'Escape');
      await waitFor('Escape to cancel', async () => (await session.find('.close-question')) === null);
      assert.equal((await windowsNamed('Inkharbor')).length, 1);
      await closeWindow();
      await session.waitForElement('.close-question');
      await clickClosing(session, '.close-question button', 'Discard');
      await waitFor('the app to end', async () => (await appPid(app.paths.configHome)) === null);
      assert.equal(await readFile(join(app.paths.project, QUEUE_FR, 'ancre.md'), 'utf8'),
        post("L'ancre", 'Fond de sable.\n'));
      assert.deepEqual(await draftFiles(app.paths), []);
    } finally {
      await app.close().catch(() => {});
    }

    // Save all writes every draft, the one not open included.
    app = await App.start(TWO_POSTS);
    try {
      const session = app.session;
      await selectRow(session, "L'ancre");
      await typeAtEnd(session, ' A.');
      await selectRow(session, 'La bouée');
      await typeAtEnd(session, ' B.');
      await closeWindow();
      await session.waitForElement('.close-question');
      await clickClosing(session, '.close-question button', 'Save all');
      await waitFor('the app to end', async () => (await appPid(app.paths.configHome)) === null);
      assert.equal(await readFile(join(app.paths.project, QUEUE_FR, 'ancre.md'), 'utf8'),
        `${post("L'ancre", 'Fond de sable.\n')} A.`);
      assert.equal(await readFile(join(app.paths.project, QUEUE_FR, 'bouee.md'), 'utf8'),
        `${post('La bouée', 'Rouge et verte.\n')} B.`);
      assert.deepEqual(await draftFiles(app.paths), []);
    } finally {
      await app.close().catch(() => {});
    }
  });

  test('survive a kill -9: the next start offers the draft back on its post', async () => {
    const first = await App.start(TWO_POSTS);
    let edited;
    try {
      await selectRow(first.session, 'La bouée');
      edited = await typeAtEnd(first.session, ' Perdu ?');
      await waitFor('the draft on disk', async () => (await draftFiles(first.paths)).length === 1,
        30_000);
      await first.kill();
    } catch (error) {
      await first.close();
      throw error;
    }
    const again = await App.start({ again: first.paths });
    try {
      const session = again.session;
      await waitFor('the marker on the restored post', async () =>
        JSON.stringify(await marked(session)) === JSON.stringify(['La bouée']));
      await selectRow(session, 'La bouée');
      assert.equal(await editorValue(session), edited);
      assert.match(await status(session), /^Unsaved changes from \d{4}-\d\d-\d\d \d\d:\d\d restored$/);
      await again.screenshot('editor-draft-restored');
      assert.equal(await readFile(join(again.paths.project, QUEUE_FR, 'bouee.md'), 'utf8'),
        post('La bouée', 'Rouge et verte.\n'));
      await editorCaret(session, 0);
      await focusWindow();
      await xdotool('key', 'ctrl+s');
      await waitFor('"Saved."', async () => (await status(session)) === 'Saved.');
      assert.equal(await readFile(join(again.paths.project, QUEUE_FR, 'bouee.md'), 'utf8'), edited);
      await waitFor('the stored draft to go', async () => (await draftFiles(again.paths)).length === 0);
      assert.deepEqual(await marked(session), []);
    } finally {
      await again.close();
    }
  });

  // The settings file keeps the folder as the app chose it; each start below spells it otherwise,
  // on the command line (taken as typed, so "~" is the app's to expand) or in the settings.
  const SPELLINGS = [
    { name: '"~/blog"', args: ['~/blog'] },
    { name: '"./home/blog"', args: ['./home/blog'] },
    { name: '"home/blog/"', args: ['home/blog/'] },
    { name: 'a link to it', args: ['link'] },
    { name: 'the settings\' "~/blog/"', args: [], stored: () => '~/blog/' },
  ];
  for (const spelling of SPELLINGS) {
    test(`after a kill -9, ${spelling.name} attaches the kept draft to its post`, async () => {
      const first = await App.start(homeBlog((paths) => join(paths.home, 'blog')));
      const edited = await draftThenKill(first);
      if (spelling.stored) {
        await writeFile(first.configFile, JSON.stringify(
          { project_path: spelling.stored(first.paths), provider: 'Claude', api_key: 'sk-e2e' }));
      }
      const again = await App.start({ again: first.paths, args: spelling.args });
      try {
        const session = again.session;
        await waitFor('the marker on the restored post', async () =>
          JSON.stringify(await marked(session)) === JSON.stringify(['La bouée']));
        assert.deepEqual(await notices(session), []);
        await selectRow(session, 'La bouée');
        assert.equal(await editorValue(session), edited);
        // A folder handed over is stored as the one path (a hand-written one is left as it is).
        if (spelling.args.length) {
          assert.equal((await again.storedConfig()).project_path, join(again.paths.home, 'blog'));
        }
      } finally {
        await again.close();
      }
    });
  }

  test('a draft whose post is gone: Dismiss asks, Keep keeps the text, Delete deletes it',
    async () => {
      const first = await App.start(TWO_POSTS);
      await draftThenKill(first);
      await rm(join(first.paths.project, QUEUE_FR, 'bouee.md'));
      const again = await App.start({ again: first.paths });
      try {
        const session = again.session;
        await waitFor('the notice', async () => (await notices(session)).length === 1);
        assert.match((await notices(session))[0],
          /^Unsaved changes to bouee\.md \(fr queue\) from .* were kept, but the post no longer exists\./);
        await clickButton(session, '.draft-notice button', 'Dismiss');
        await waitFor('the question', async () =>
          (await session.text('.draft-notice-confirm .confirm-text')) === 'Delete the kept text?');
        assert.equal(await session.execute('return document.activeElement.innerText;'), 'Keep');
        for (const theme of ['dark', 'light']) {
          await useTheme(session, theme);
          await again.screenshot(`editor-dismiss-question-${theme}`);
        }
        await clickButton(session, '.draft-notice button', 'Keep');
        await waitFor('the question to go', async () =>
          (await session.find('.draft-notice-confirm')) === null);
        assert.equal((await notices(session)).length, 1);
        assert.equal((await draftFiles(again.paths)).length, 1);
        assert.equal(await session.execute('return document.activeElement.innerText;'), 'Dismiss');

        // Escape is a Keep too.
        await clickButton(session, '.draft-notice button', 'Dismiss');
        await session.waitForElement('.draft-notice-confirm');
        await focusWindow();
        await xdotool('key', 'Escape');
        await waitFor('Escape to keep', async () =>
          (await session.find('.draft-notice-confirm')) === null);
        assert.equal((await draftFiles(again.paths)).length, 1);

        await clickButton(session, '.draft-notice button', 'Dismiss');
        await session.waitForElement('.draft-notice-confirm');
        await clickButton(session, '.draft-notice button', 'Delete');
        await waitFor('the notice to go', async () => (await notices(session)).length === 0);
        assert.deepEqual(await draftFiles(again.paths), []);
      } finally {
        await again.close();
      }
    });
});
