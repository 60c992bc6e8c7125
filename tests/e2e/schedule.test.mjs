// Scheduled posts in the real window and without one: Schedule… on a queued row keeps the time in
// the post and shows it on the row; `quilltide --publish-due`, with no display, publishes what is
// due, leaves what is not, and says (and exits non-zero) when one fails.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { before, describe, test } from 'node:test';

import { ARTIFACTS, DRIVER, clickRowButton, env, rowTitles, withApp } from './app.mjs';
import { waitFor, waitForDriver } from './webdriver.mjs';

const QUEUE_FR = 'content/fr/queue';
const BLOG_FR = 'content/fr/blog';
const config = (paths) => ({ project_path: paths.project, provider: 'Claude', api_key: null });

function post(title, extra = '') {
  return `---\ntitle: "${title}"\ndate: "2024-06-01"\nlang: "fr"\n${extra}status: "draft"\n---\n\n${title}.\n`;
}

// `quilltide --publish-due folder` as a timer runs it: no display, and no session bus unless
// `watched` asks for one of its own, whose notification calls are written there.
function publishDue(paths, watched) {
  const environment = { ...process.env, HOME: paths.home, XDG_CONFIG_HOME: paths.configHome };
  for (const name of ['DISPLAY', 'WAYLAND_DISPLAY', 'DBUS_SESSION_BUS_ADDRESS']) delete environment[name];
  const binary = env('QUILL_E2E_BINARY');
  const [program, args] = watched
    ? ['dbus-run-session', ['--', 'sh', '-c',
      'dbus-monitor --session "interface=org.freedesktop.Notifications" >"$1" 2>&1 & monitor=$!; ' +
      'sleep 1; "$2" --publish-due "$3"; code=$?; sleep 1; kill $monitor; exit $code',
      'sh', watched, binary, paths.project]]
    : [binary, ['--publish-due', paths.project]];
  return new Promise((resolve) => {
    execFile(program, args, { env: environment },
      (error, stdout, stderr) => resolve({ code: error ? error.code : 0, stdout, stderr }));
  });
}

const rowText = (session, title) => session.execute(`
  const row = [...document.querySelectorAll('.post-item')]
    .find((r) => r.querySelector('.post-item-title')?.innerText === arguments[0]);
  return row ? row.innerText : '';`, [title]);

before(async () => {
  await mkdir(ARTIFACTS, { recursive: true });
  await waitForDriver(DRIVER);
});

describe('scheduled posts', () => {
  test('Schedule… keeps the time in the post and on its row; --publish-due publishes it once due',
    async () => {
      const prepare = async (paths) => {
        await writeFile(join(paths.project, QUEUE_FR, 'plus-tard.md'), post('Plus tard'));
        await writeFile(join(paths.project, QUEUE_FR, 'demain.md'),
          post('Demain', 'publish_at: "2999-01-01T09:00"\n'));
      };
      await withApp({ config, prepare }, async (app, session) => {
        await session.waitForElement('.post-item');
        await clickRowButton(session, 'Plus tard', 'Schedule\u2026');
        await session.waitForElement('.post-item-schedule .schedule-at');
        const offered = await session.execute(
          'return document.querySelector(".post-item-schedule .schedule-at").value;');
        assert.match(offered, /^\d{4}-\d\d-\d\dT09:00$/);
        await app.screenshot('schedule-row-open');
        // A time already past, as the browser's picker would set it.
        await session.execute(`const field = document.querySelector('.post-item-schedule .schedule-at');
          field.value = '2026-01-02T08:30'; field.dispatchEvent(new Event('input', { bubbles: true }));`);
        await waitFor('the time taken', async () => !(await session.execute(
          'return document.querySelector(".post-item-schedule .btn-publish").disabled;')));
        await session.click('.post-item-schedule .btn-publish');
        await waitFor('the row scheduled', async () =>
          (await rowText(session, 'Plus tard')).includes('Scheduled: 2026-01-02, 08:30'));
        assert.match(await readFile(join(app.paths.project, QUEUE_FR, 'plus-tard.md'), 'utf8'),
          /\npublish_at: "2026-01-02T08:30"\n/);
        assert.ok((await rowText(session, 'Demain')).includes('Scheduled: 2999-01-01, 09:00'));
        await app.screenshot('schedule-rows');

        const run = await publishDue(app.paths);
        assert.equal(run.code, 0, run.stderr);
        assert.equal(run.stdout, 'Published: Plus tard\n');
        const published = await readFile(join(app.paths.project, BLOG_FR, 'plus-tard.md'), 'utf8');
        assert.match(published, /\nstatus: "published"\n/);
        // Not yet due: still queued.
        await readFile(join(app.paths.project, QUEUE_FR, 'demain.md'), 'utf8');

        await session.click('.topbar button[aria-label="Reload posts"]');
        await waitFor('the published row', async () => {
          const labels = await session.execute(
            'return [...document.querySelectorAll(".section-label")].map((l) => l.innerText);');
          return labels.some((l) => /^published \(1\)$/i.test(l));
        });
        assert.ok((await rowTitles(session)).includes('Plus tard'));
      });
    });

  test('a due post that cannot be published is said, the others go on, and the exit is not 0',
    async () => {
      const prepare = async (paths) => {
        await writeFile(join(paths.project, QUEUE_FR, 'pris.md'),
          post('Pris', 'publish_at: "2026-01-01T08:00"\n'));
        await writeFile(join(paths.project, BLOG_FR, 'pris.md'), post('Déjà là').replace('draft', 'published'));
        await writeFile(join(paths.project, QUEUE_FR, 'libre.md'),
          post('Libre', 'publish_at: "2026-01-01T09:00"\n'));
      };
      await withApp({ config, prepare }, async (app, session) => {
        await session.waitForElement('.post-item');
        // Past their time and still queued: the open says so, and so do their rows.
        await waitFor('the notice', async () => (await session.execute(
          'return document.querySelector(".project-notices")?.innerText ?? "";'))
          .includes('2 scheduled posts are past their time and not published yet'));
        assert.ok((await rowText(session, 'Pris')).includes('\u2014 not published yet'));
        await app.screenshot('schedule-overdue');

        // On a session bus of its own, watched: the failure goes to the desktop's notifications.
        const watched = join(app.paths.dir, 'notifications.txt');
        const run = await publishDue(app.paths, watched);
        assert.equal(run.code, 1, run.stdout + run.stderr);
        const seen = await readFile(watched, 'utf8');
        assert.match(seen, /member=Notify/);
        assert.match(seen, /Not published: Pris/);
        const lines = run.stdout.trim().split('\n');
        assert.equal(lines.length, 2, run.stdout);
        assert.match(lines[0], /^Not published: Pris: /);
        assert.equal(lines[1], 'Published: Libre');
        await readFile(join(app.paths.project, QUEUE_FR, 'pris.md'), 'utf8');
      });
    });
});
