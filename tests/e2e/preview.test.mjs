// The blog preview in the real window: a post's images from the project (and only from there),
// its HTML kept apart from the app, embeds as placeholders, scrolling, footnotes and task lists.
import assert from 'node:assert/strict';
import { mkdir, writeFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';
import { before, describe, test } from 'node:test';

import {
  ARTIFACTS, DRIVER, editorCaret, editorValue, focusWindow, inPreview, selectRow, withApp,
  xdotool,
} from './app.mjs';
import { waitFor, waitForDriver } from './webdriver.mjs';

const QUEUE_FR = 'content/fr/queue';
const stored = (extra = {}) => ({
  config: (paths) => ({ project_path: paths.project, provider: 'Claude', api_key: 'sk-e2e' }),
  ...extra,
});

// A small opaque PNG, made here so that its checksums are right.
function crc32(bytes) {
  let crc = ~0;
  for (const byte of bytes) {
    crc ^= byte;
    for (let k = 0; k < 8; k++) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return ~crc >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

function png(width, height) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8); // 8-bit RGB
  const row = Buffer.concat([Buffer.from([0]), Buffer.alloc(width * 3, 0x40)]);
  const pixels = deflateSync(Buffer.concat(Array.from({ length: height }, () => row)));
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header), chunk('IDAT', pixels), chunk('IEND', Buffer.alloc(0))]);
}

const PNG = png(40, 30);
// An SVG that would change the page if its script could run.
const SVG = '<svg xmlns="http://www.w3.org/2000/svg" width="12" height="12">' +
  '<script>parent.document.body.dataset.ran = "svg"; document.title = "ran";</script>' +
  '<rect width="12" height="12" fill="teal"/></svg>';

function post(title, body) {
  return `---\ntitle: "${title}"\ndescription: "About ${title}"\ndate: "2024-06-01"\n` +
    `status: "draft"\nlang: "fr"\n---\n\n${body}`;
}

before(async () => {
  await mkdir(ARTIFACTS, { recursive: true });
  await waitForDriver(DRIVER);
});

describe('preview', () => {
  test('project images show, others are placeholders, and the post cannot touch the app',
    async () => {
      const requests = [];
      const server = createServer((request, response) => {
        requests.push(request.url);
        response.end();
      });
      await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
      const remote = `http://127.0.0.1:${server.address().port}/remote.png`;
      const body = [
        '# Images', '',
        '![Phare](/images/phare.png)', '',
        '![Relatif](./img/phare.png)', '',
        '![Vecteur](https://tidewater.example/images/evil.svg)', '',
        `![Distant](${remote})`, '',
        '![Fuite](../../../../../../etc/passwd)', '',
        '<style>.topbar { background: rgb(255, 0, 0) !important; } #fake { color: red; }</style>',
        '<div style="position: fixed; inset: 0; background: rgb(0, 0, 255)">cover</div>', '',
        '<iframe src="https://video.example/embed/42" width="560" height="405"></iframe>', '',
        'https://tidewater.example/' + 'a-very-long-address-without-any-break-'.repeat(8), '',
      ].join('\n');
      const long = Array.from({ length: 120 }, (_, i) => `Paragraphe ${i}.`).join('\n\n');
      const options = stored({
        prepare: async (paths) => {
          await mkdir(join(paths.project, 'static/images'), { recursive: true });
          await writeFile(join(paths.project, 'static/images/phare.png'), PNG);
          await writeFile(join(paths.project, 'static/images/evil.svg'), SVG);
          await mkdir(join(paths.project, QUEUE_FR, 'img'), { recursive: true });
          await writeFile(join(paths.project, QUEUE_FR, 'img/phare.png'), PNG);
          await writeFile(join(paths.project, QUEUE_FR, 'images.md'), post('Images', body));
          await writeFile(join(paths.project, QUEUE_FR, 'long.md'), post('Long', long));
        },
      });
      try {
        await withApp(options, async (app, session) => {
          const topbar = await session.execute(
            'return getComputedStyle(document.querySelector(".topbar")).backgroundColor;');
          await selectRow(session, 'Images');
          const loaded = (alt) => inPreview(session,
            'const img = root?.querySelector(`img[alt="${arguments[0]}"]`);' +
            'return img !== null && img !== undefined && img.complete && img.naturalWidth > 0;',
          [alt]);
          for (const alt of ['Phare', 'Relatif', 'Vecteur']) {
            await waitFor(`the image "${alt}"`, () => loaded(alt), 10_000);
          }
          const placeholders = () => inPreview(session,
            'return [...root.querySelectorAll(".media-placeholder")].map((p) => p.textContent);');
          await waitFor('the placeholders', async () => (await placeholders()).length === 3);
          const texts = await placeholders();
          assert.ok(texts.includes(`Distant (127.0.0.1:${server.address().port})`), texts);
          assert.ok(texts.includes('Fuite'), texts);
          assert.ok(texts.includes('Embedded page: https://video.example/embed/42'), texts);
          assert.deepEqual(requests, [], 'a remote image is never fetched');

          // Nothing of the post reaches the page: its style, its fixed cover, its SVG's script.
          assert.equal(await session.execute(
            'return getComputedStyle(document.querySelector(".topbar")).backgroundColor;'), topbar);
          assert.equal(await session.execute(
            'const r = document.querySelector(".topbar").getBoundingClientRect();' +
            'return document.elementFromPoint(r.left + 5, r.top + 5).closest(".topbar") !== null;'),
          true, 'the top bar is not covered');
          assert.equal(await session.execute('return document.body.dataset.ran ?? null;'), null);
          assert.notEqual(await session.execute('return document.title;'), 'ran');
          assert.equal(await inPreview(session,
            'return root.scrollWidth <= root.clientWidth + 1;'), true, 'the long address wraps');
          await app.screenshot('preview-images');
          await inPreview(session, 'root.querySelector("div[style*=fixed]").remove();');
          await app.screenshot('preview-images-uncovered');

          // Typing keeps the images that were there: no reload.
          await inPreview(session, 'root.querySelector(\'img[alt="Phare"]\').dataset.kept = "1";');
          await editorCaret(session, (await editorValue(session)).length);
          await focusWindow();
          await xdotool('type', '--delay', '20', 'Fin.');
          await waitFor('the typing in the preview', async () => inPreview(session,
            'return root.textContent.includes("Fin.");'));
          assert.equal(await inPreview(session,
            'return root.querySelector(\'img[alt="Phare"]\').dataset.kept ?? null;'), '1');

          // Another post opens at its top.
          await selectRow(session, 'Long');
          await waitFor('the long post', async () => inPreview(session,
            'return root.textContent.includes("Paragraphe 119.");'));
          // Typing at the end of a long post brings the edited block into view.
          assert.equal(await session.execute(
            'return document.querySelector(".panel-right").scrollTop;'), 0);
          await editorCaret(session, (await editorValue(session)).length);
          await focusWindow();
          await xdotool('type', '--delay', '20', ' Fin');
          await waitFor('the typing at the end', async () => inPreview(session,
            'return root.lastElementChild.textContent.includes("Fin");'));
          await waitFor('the edited block in view', async () => inPreview(session,
            'const panel = document.querySelector(".panel-right").getBoundingClientRect();' +
            'const block = root.lastElementChild.getBoundingClientRect();' +
            'return block.top >= panel.top && block.bottom <= panel.bottom + 1;'));
          await session.execute('document.querySelector(".panel-right").scrollTop = 1500;');
          await selectRow(session, 'Images');
          await waitFor('the other post', async () => inPreview(session,
            'return root.querySelector("h1")?.textContent === "Images";'));
          assert.equal(await session.execute(
            'return document.querySelector(".panel-right").scrollTop;'), 0);
        });
      } finally {
        server.close();
      }
    });

  // The markup cmark-gfm makes of footnotes and task lists, written as raw HTML: the project file
  // cannot turn the extensions on, and the page treats the markup alike wherever it comes from.
  test('a footnote reference scrolls to its note and back; task boxes show, disabled', async () => {
    const gap = Array.from({ length: 60 }, (_, i) => `Paragraphe ${i}.`).join('\n\n');
    const body = [
      '<p>Le phare<sup class="footnote-ref"><a href="#fn-1" id="fnref-1" data-footnote-ref>1</a>' +
        '</sup> veille.</p>', '',
      '<ul>\n<li><input type="checkbox" disabled="" /> Relever la marée</li>\n' +
        '<li><input type="checkbox" checked="" disabled="" /> Allumer le feu</li>\n</ul>', '',
      gap, '',
      '<section class="footnotes" data-footnotes>\n<ol>\n<li id="fn-1">\n<p>Construit en 1881. ' +
        '<a href="#fnref-1" class="footnote-backref" data-footnote-backref ' +
        'aria-label="Back to content">\u21A9</a></p>\n</li>\n</ol>\n</section>', '',
    ].join('\n');
    const options = stored({
      prepare: (paths) => writeFile(join(paths.project, QUEUE_FR, 'notes.md'), post('Notes', body)),
    });
    await withApp(options, async (app, session) => {
      await selectRow(session, 'Notes');
      await waitFor('the notes', async () => inPreview(session,
        'return root.querySelector("#fn-1") !== null;'));
      const page = await session.execute('return location.href;');
      // Whether the element is inside the preview panel's view.
      const inView = (selector) => inPreview(session,
        'const panel = document.querySelector(".panel-right").getBoundingClientRect();' +
        'const box = root.querySelector(arguments[0]).getBoundingClientRect();' +
        'return box.top >= panel.top && box.bottom <= panel.bottom;', [selector]);
      const click = async (selector) => {
        const box = await inPreview(session,
          'const r = root.querySelector(arguments[0]).getBoundingClientRect();' +
          'return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };',
        [selector]);
        await session.clickAt(box.x, box.y);
      };
      assert.equal(await inView('#fn-1'), false, 'the note starts out of view');

      await click('#fnref-1');
      await waitFor('the note in view', () => inView('#fn-1'));
      assert.equal(await inView('#fnref-1'), false);
      await click('.footnote-backref');
      await waitFor('the reference in view', () => inView('#fnref-1'));
      assert.equal(await session.execute('return location.href;'), page, 'the page stayed');
      assert.equal(await session.execute(
        'return document.querySelector(".panel-right p.status-msg");'), null, 'nothing to say');

      // The boxes: disabled, the checked one checked after a click, each where a bullet was.
      const boxes = () => inPreview(session, 'return [...root.querySelectorAll("li > input")]' +
        '.map((b) => ({ disabled: b.disabled, checked: b.checked,' +
        ' width: b.getBoundingClientRect().width,' +
        ' bullet: getComputedStyle(b.parentNode).listStyleType }));');
      await click('li > input');
      assert.deepEqual((await boxes()).map(({ disabled, checked }) => ({ disabled, checked })),
        [{ disabled: true, checked: false }, { disabled: true, checked: true }]);
      for (const box of await boxes()) {
        assert.ok(box.width < 20, `a box, not a field: ${box.width}px`);
        assert.equal(box.bullet, 'none');
      }
      // Notes in smaller text than the post's, references raised.
      const styles = await inPreview(session,
        'const size = (s) => parseFloat(getComputedStyle(root.querySelector(s)).fontSize);' +
        'return { note: size(".footnotes p"), text: size("p"),' +
        ' raised: getComputedStyle(root.querySelector("sup")).verticalAlign };');
      assert.ok(styles.note < styles.text, JSON.stringify(styles));
      assert.equal(styles.raised, 'super');

      for (const theme of ['dark', 'light']) {
        await session.execute('document.body.className = arguments[0];', [theme]);
        await session.execute('document.querySelector(".panel-right").scrollTop = 0;');
        // The palette's colours fade in.
        await new Promise((resolve) => setTimeout(resolve, 250));
        await app.screenshot(`preview-task-list-${theme}`);
        await click('#fnref-1');
        await waitFor('the note in view', () => inView('#fn-1'));
        await app.screenshot(`preview-footnote-${theme}`);
      }
    });
  });
});
