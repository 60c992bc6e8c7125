// A cloned Jekyll blog whose posts folder links to itself five times and to the file system's
// root, and to a folder outside the project: the window is usable at once, lists the blog's own
// posts and nothing from outside.
import assert from 'node:assert/strict';
import { cp, mkdir, rm, symlink, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { before, describe, test } from 'node:test';

import { ARTIFACTS, DRIVER, env, rowTitles, selectRow, withApp } from './app.mjs';
import { waitForDriver } from './webdriver.mjs';

const SITES = join(env('QUILL_E2E_FIXTURES'), '..', 'sites');

before(async () => {
  await mkdir(ARTIFACTS, { recursive: true });
  await waitForDriver(DRIVER);
});

describe('hostile folder trees', () => {
  test('a Jekyll blog with link loops, a link to / and one outside opens within 5 s', async () => {
    let launched = 0;
    const options = {
      config: (paths) => ({ project_path: paths.project, provider: 'Claude', api_key: 'sk-e2e' }),
      prepare: async (paths) => {
        await rm(paths.project, { recursive: true, force: true });
        await cp(join(SITES, 'jekyll'), paths.project, { recursive: true });
        const posts = join(paths.project, '_posts');
        for (const name of ['a', 'b', 'c', 'd', 'e']) await symlink('.', join(posts, name));
        await symlink('/', join(posts, 'root'));
        const outside = join(paths.dir, 'outside');
        await mkdir(outside);
        await writeFile(join(outside, '2024-06-06-outside-marker.md'),
          '---\ntitle: Outside Marker\n---\nNot the blog\'s.\n');
        await symlink(outside, join(posts, 'out'));
        launched = Date.now();
      },
    };
    await withApp(options, async (app, session) => {
      await session.waitForElement('.post-item', 5_000);
      const titles = await rowTitles(session);
      assert.ok(titles.length > 0);
      assert.ok(!titles.includes('Outside Marker'), titles.join(', '));
      // Usable: a row opens in the preview.
      await selectRow(session, titles[0]);
      // From the launch: the open no longer holds the window back.
      const took = Date.now() - launched;
      assert.ok(took < 5_000, `${took} ms`);
      assert.equal(await session.execute(
        'return document.querySelectorAll(".project-notice-walk").length;'), 0);
      await app.screenshot('hostile-walks-jekyll');
    });
  });
});
