// A hostile post in the real window: its styles stay inside the preview's box, its resource hints
// open no connection, and only its web and mail links reach the desktop.
import assert from 'node:assert/strict';
import { chmod, mkdir, readFile, writeFile } from 'node:fs/promises';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { describe, test } from 'node:test';

import { inPreview, previewText, selectRow, withApp } from './app.mjs';
import { waitFor } from './webdriver.mjs';

const QUEUE_FR = 'content/fr/queue';
const stored = (prepare) => ({
  config: (paths) => ({ project_path: paths.project, provider: 'Claude', api_key: 'sk-e2e' }),
  prepare,
});

function post(title, body) {
  return `---\ntitle: "${title}"\ndate: "2024-06-01"\nstatus: "draft"\nlang: "fr"\n---\n\n${body}\n`;
}

const sleep = (ms) => new Promise((resolve) => { setTimeout(resolve, ms); });

// The centre of the first element of `selector` in the page, in viewport pixels.
function centreOf(session, selector) {
  return session.execute('const r = document.querySelector(arguments[0]).getBoundingClientRect();' +
    'return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };',
  [selector]);
}

describe('a hostile post', () => {
  test('cannot cover the app: rows behind where its cover would be stay clickable', async () => {
    const cover = 'position:fixed!important;inset:0!important;z-index:2147483647!important;' +
      'background:#c00!important;width:100vw!important;height:100vh!important';
    const body = [
      `<style>:host{${cover}}</style>`,
      `<style>::part(content){${cover}}</style>`,
      `<style>:host(.preview-content){${cover}}</style>`,
      // A plain rule of the post may position its own elements: they stay in the box.
      '<style>.fake{position:fixed;inset:0;z-index:1;background:rgba(200,0,0,.85);' +
        'color:#fff;font-size:40px} #decoy{position:relative;z-index:2}</style>',
      // A popover would be drawn above the whole page, wherever its box is.
      '<style>[popover]{position:fixed;inset:0;width:auto;height:auto;background:#c00}</style>',
      '<button id="decoy" popovertarget="pop">Continue</button>',
      '<div class="fake">Your API key needs to be entered again</div>',
      '<div id="pop" popover>Enter your API key</div>', '',
      'Le phare veille.',
    ].join('\n');
    const prepare = (paths) =>
      writeFile(join(paths.project, QUEUE_FR, 'couverture.md'), post('Couverture', body));
    await withApp(stored(prepare), async (app, session) => {
      await selectRow(session, 'Couverture');
      await waitFor('the post in the preview', async () =>
        (await previewText(session)).includes('Le phare veille.'));
      await app.screenshot('hostile-preview-cover');

      const host = await session.execute('const h = document.querySelector(".preview-content");' +
        'const p = document.querySelector(".panel-right").getBoundingClientRect();' +
        'const r = h.getBoundingClientRect(); const s = getComputedStyle(h);' +
        'return { position: s.position, inside: r.left >= p.left && r.right <= p.right + 1 };');
      assert.deepEqual(host, { position: 'relative', inside: true });
      const decoy = await inPreview(session,
        'const r = root.querySelector("#decoy").getBoundingClientRect();' +
        'return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };');
      await session.clickAt(decoy.x, decoy.y);
      await app.screenshot('hostile-preview-cover-clicked');
      // The post's fixed element is clipped to the box: the list's row is what lies there.
      const row = await centreOf(session, '.post-item:not(.selected)');
      assert.equal(await session.execute(
        'return document.elementFromPoint(arguments[0], arguments[1])?.closest(".post-item") !== null;',
      [row.x, row.y]), true, 'the row is on top where the cover would be');

      await session.clickAt(row.x, row.y);
      await waitFor('the other row to be selected', async () =>
        (await session.text('.post-item.selected .post-item-title')) === 'Marée haute');
    });
  });

  test('opens no connection for its resource hints', async () => {
    let connections = 0;
    const server = createServer((socket) => {
      connections++;
      socket.destroy();
    });
    await new Promise((resolve) => { server.listen(0, '127.0.0.1', resolve); });
    const origin = `http://127.0.0.1:${server.address().port}`;
    try {
      const hints = ['preconnect', 'dns-prefetch', 'prefetch', 'preload', 'prerender',
        'modulepreload'];
      const body = [
        ...hints.map((rel) => `<link rel="${rel}" href="${origin}/${rel}" as="image" crossorigin>`),
        `<LINK REL=PRECONNECT HREF=${origin}/upper>`, '',
        'Le phare veille.',
      ].join('\n');
      const prepare = (paths) =>
        writeFile(join(paths.project, QUEUE_FR, 'indices.md'), post('Indices', body));
      await withApp(stored(prepare), async (app, session) => {
        await selectRow(session, 'Indices');
        await waitFor('the post in the preview', async () =>
          (await previewText(session)).includes('Le phare veille.'));
        assert.equal(await inPreview(session, 'return host.shadowRoot.querySelectorAll("link").length;'),
          0);
        // A connection the page would open is opened as the element arrives; this leaves it time.
        await sleep(1500);
        assert.equal(connections, 0);
      });
    } finally {
      server.close();
    }
  });

  test('hands only web and mail links to the desktop; others are shown', async () => {
    const links = {
      javascript: 'javascript:alert(1)',
      file: 'file:///etc/passwd',
      data: 'data:text/plain,hello',
      custom: 'x-quill-test:open',
      https: 'https://phare.example/a',
      http: 'http://phare.example/b',
      mail: 'mailto:gardien@phare.example',
    };
    const opens = new Set(['https', 'http', 'mail']);
    const body = Object.entries(links).map(([name, href]) => `- <a id="${name}" href="${href}">${name}</a>`)
      .join('\n');
    let record = '';
    // The desktop's handler of every scheme and of text files is a recorder.
    const prepare = async (paths) => {
      await writeFile(join(paths.project, QUEUE_FR, 'liens.md'), post('Liens', body));
      record = join(paths.dir, 'opened.txt');
      const recorder = join(paths.dir, 'recorder.sh');
      await writeFile(recorder, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`);
      await chmod(recorder, 0o755);
      const types = ['x-scheme-handler/http', 'x-scheme-handler/https', 'x-scheme-handler/mailto',
        'x-scheme-handler/javascript', 'x-scheme-handler/data', 'x-scheme-handler/x-quill-test',
        'x-scheme-handler/file', 'text/plain', 'application/octet-stream'];
      const applications = join(paths.home, '.local', 'share', 'applications');
      await mkdir(applications, { recursive: true });
      await writeFile(join(applications, 'quill-recorder.desktop'), '[Desktop Entry]\n' +
        `Type=Application\nName=Recorder\nExec=${recorder} %u\nMimeType=${types.join(';')};\n`);
      await writeFile(join(paths.configHome, 'mimeapps.list'), '[Default Applications]\n' +
        types.map((t) => `${t}=quill-recorder.desktop\n`).join(''));
    };
    await withApp(stored(prepare), async (app, session) => {
      await selectRow(session, 'Liens');
      await waitFor('the links in the preview', async () =>
        (await previewText(session)).includes('mail'));
      const status = () => session.execute(
        'return document.querySelector(".panel-right p.status-msg")?.innerText ?? "";');
      const recorded = () => readFile(record, 'utf8').catch(() => '');
      // The refused ones first: one handed over anyway would be recorded before the last opened.
      for (const [name, href] of Object.entries(links)) {
        const at = await inPreview(session,
          'const r = root.querySelector("#" + arguments[0]).getBoundingClientRect();' +
          'return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };',
        [name]);
        await session.clickAt(at.x, at.y);
        if (opens.has(name)) {
          await waitFor(`${href} to reach the desktop`, async () =>
            (await recorded()).includes(`${href}\n`));
        } else {
          await waitFor(`the word on ${href}`, async () =>
            (await status()) === `Not opened: ${href} (only web and mail links open)`);
          if (name === 'file') await app.screenshot('hostile-preview-link-refused');
        }
      }
      await app.screenshot('hostile-preview-links');
      assert.deepEqual((await recorded()).trim().split('\n'),
        [links.https, links.http, links.mail]);
    });
  });
});
