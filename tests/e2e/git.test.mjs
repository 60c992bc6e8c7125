// The git state in the lists' header against real git: a bare remote as origin, Publish commits
// the post's files (not the user's other change), Sync pushes them.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { test } from 'node:test';

import { clickRowButton, withApp } from './app.mjs';
import { waitFor } from './webdriver.mjs';

const git = (cwd, ...args) => execFileSync('git', args, { cwd, encoding: 'utf8' });

test('the header shows the git state, Publish commits its files and Sync pushes them', async () => {
  let remote;
  await withApp({
    config: (paths) => ({ project_path: paths.project, provider: 'Claude', api_key: 'sk-e2e' }),
    env: { GIT_CONFIG_NOSYSTEM: '1' },
    prepare: async (paths) => {
      remote = join(paths.dir, 'remote.git');
      await writeFile(join(paths.home, '.gitconfig'),
        '[user]\n\tname = E2E\n\temail = e2e@example.com\n[init]\n\tdefaultBranch = main\n');
      const env = { ...process.env, HOME: paths.home, GIT_CONFIG_NOSYSTEM: '1' };
      const run = (cwd, ...args) => execFileSync('git', args, { cwd, env });
      run(paths.dir, 'init', '-q', '--bare', remote);
      run(paths.project, 'init', '-q');
      run(paths.project, 'add', '-A');
      run(paths.project, 'commit', '-q', '-m', 'start');
      run(paths.project, 'remote', 'add', 'origin', `file://${remote}`);
      run(paths.project, 'push', '-q', '-u', 'origin', 'main');
      await writeFile(join(paths.project, 'mine.txt'), 'the user\'s own\n');
    },
  }, async (app, session) => {
    const state = () => session.text('.git-state');
    await waitFor('the git state', async () => (await state()) === 'main · 1 change not committed');
    const titles = await session.execute(
      'return [...document.querySelectorAll(".post-item-title")].map((b) => b.innerText);', []);
    await clickRowButton(session, titles[0], 'Publish');
    await waitFor('the commit', async () =>
      (await state()) === 'main · 1 change not committed · 1 commit not pushed');
    await app.screenshot('git-after-publish');
    assert.equal(git(app.paths.project, 'log', '-1', '--format=%s'), `Publish: ${titles[0]}\n`);
    assert.equal(git(app.paths.project, 'status', '--porcelain'), '?? mine.txt\n');
    const sync = await session.find('.btn-sync');
    await session.call('POST', `/element/${sync}/click`, {});
    await waitFor('the push', async () => (await state()) === 'main · 1 change not committed');
    await app.screenshot('git-after-sync');
    assert.equal(git(remote, 'log', '-1', '--format=%s', 'main'), `Publish: ${titles[0]}\n`);
  });
});
