// The git state in the lists' header against real git: a bare remote as origin (a file:// URL),
// each operation committing exactly its own files, the user's other changes left alone, the
// push question, refusals shown as git says them, and no git at all.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmod, mkdir, readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { test } from 'node:test';

import {
  clickRowButton, editorCaret, editorValue, focusWindow, rowTitles, selectRow, withApp, xdotool,
} from './app.mjs';
import { waitFor } from './webdriver.mjs';

const QUEUE_FR = 'content/fr/queue';
const BLOG_FR = 'content/fr/blog';
const GITCONFIG = '[user]\n\tname = E2E\n\temail = e2e@example.com\n[init]\n\tdefaultBranch = main\n';

const post = (title) => `---\ntitle: "${title}"\ndate: 2024-05-10\nlang: fr\nstatus: draft\n---\n\nTexte.\n`;

// Git as the test runs it, with the app's home (its identity) and no system configuration.
const gitIn = (home) => (cwd, ...args) => execFileSync('git', args, {
  cwd, encoding: 'utf8', env: { ...process.env, HOME: home, GIT_CONFIG_NOSYSTEM: '1' },
});

// The project as a clone of a bare remote, pushed; `queued` posts added to the fr queue first.
async function repository(paths, queued = {}) {
  await writeFile(join(paths.home, '.gitconfig'), GITCONFIG);
  for (const [name, title] of Object.entries(queued))
    await writeFile(join(paths.project, QUEUE_FR, name), post(title));
  const git = gitIn(paths.home);
  const remote = join(paths.dir, 'remote.git');
  git(paths.dir, 'init', '-q', '--bare', remote);
  git(paths.project, 'init', '-q');
  git(paths.project, 'add', '-A');
  git(paths.project, 'commit', '-q', '-m', 'start');
  git(paths.project, 'remote', 'add', 'origin', `file://${remote}`);
  git(paths.project, 'push', '-q', '-u', 'origin', 'main');
  return remote;
}

// Another clone that commits and pushes: the remote moves ahead of the project.
function moveRemoteAhead(paths, remote, file) {
  const git = gitIn(paths.home);
  const other = join(paths.dir, `other-${file}`);
  git(paths.dir, 'clone', '-q', `file://${remote}`, other);
  execFileSync('sh', ['-c', `echo elsewhere > ${file}`], { cwd: other });
  git(other, 'add', file);
  git(other, 'commit', '-q', '-m', `elsewhere: ${file}`);
  git(other, 'push', '-q');
}

const options = (prepare, env = {}) => ({
  config: (paths) => ({ project_path: paths.project, provider: 'Claude', api_key: 'sk-e2e' }),
  env: { GIT_CONFIG_NOSYSTEM: '1', ...env },
  prepare,
});

const state = (session) => session.text('.git-state');
const gitError = (session) => session.execute(
  'return document.querySelector(".git-error")?.getAttribute("title") ?? "";');
const clickSync = async (session) => {
  const sync = await session.find('.btn-sync');
  await session.call('POST', `/element/${sync}/click`, {});
};
const clickIn = async (session, selector, label) => {
  const labels = await session.execute(
    `return [...document.querySelectorAll(${JSON.stringify(selector)})].map((b) => b.innerText);`);
  const index = labels.indexOf(label);
  if (index < 0) throw new Error(`no ${label} in ${JSON.stringify(labels)}`);
  const button = (await session.findAll(selector))[index];
  await session.call('POST', `/element/${button}/click`, {});
};

test('the header shows the git state, Publish commits its files and Sync pushes them', async () => {
  let remote;
  await withApp(options(async (paths) => {
    remote = await repository(paths);
    await writeFile(join(paths.project, 'mine.txt'), 'the user\'s own\n');
  }), async (app, session) => {
    const git = gitIn(app.paths.home);
    await waitFor('the git state', async () => (await state(session)) === 'main · 1 change not committed');
    const titles = await rowTitles(session);
    await clickRowButton(session, titles[0], 'Publish');
    await waitFor('the commit', async () =>
      (await state(session)) === 'main · 1 change not committed · 1 commit not pushed');
    await app.screenshot('git-after-publish');
    assert.equal(git(app.paths.project, 'log', '-1', '--format=%s'), `Publish: ${titles[0]}\n`);
    assert.equal(git(app.paths.project, 'status', '--porcelain'), '?? mine.txt\n');
    await clickSync(session);
    await waitFor('the push', async () => (await state(session)) === 'main · 1 change not committed');
    await app.screenshot('git-after-sync');
    assert.equal(git(remote, 'log', '-1', '--format=%s', 'main'), `Publish: ${titles[0]}\n`);
  });
});

test('Save, ✕, Undo and Schedule… commit their own files; the user\'s changes stay as they were',
  async () => {
    await withApp(options(async (paths) => {
      await repository(paths, { 'gardee.md': 'Gardée', 'jetee.md': 'Jetée', 'plus-tard.md': 'Plus tard' });
      const git = gitIn(paths.home);
      // Staged, changed and untracked: none of them is the app's to commit.
      await writeFile(join(paths.project, 'quilltide.yaml'),
        `${await readFile(join(paths.project, 'quilltide.yaml'), 'utf8')}# the user's note\n`);
      git(paths.project, 'add', 'quilltide.yaml');
      await writeFile(join(paths.project, 'content/en/blog/first-light.md'), 'changed by hand\n');
      await writeFile(join(paths.project, 'mine.txt'), 'the user\'s own\n');
    }), async (app, session) => {
      const git = gitIn(app.paths.home);
      const project = app.paths.project;
      const userChanges = ' M content/en/blog/first-light.md\nM  quilltide.yaml\n?? mine.txt\n';
      const porcelain = () => git(project, 'status', '--porcelain');
      const subjects = () => git(project, 'log', '--format=%s').trim().split('\n');
      await waitFor('the git state', async () => (await state(session)) === 'main · 3 changes not committed');
      const committed = async (subject) => {
        try {
          await waitFor(`"${subject}"`, async () => subjects()[0] === subject && porcelain() === userChanges);
        } catch (error) {
          throw new Error(`${error.message}: ${JSON.stringify([subjects(), porcelain()])}`);
        }
      };

      // Save: the open post's file only.
      await selectRow(session, 'Gardée');
      await editorCaret(session, (await editorValue(session)).length);
      await focusWindow();
      await xdotool('type', '--delay', '20', 'Une ligne de plus.');
      await waitFor('the keys', async () => (await editorValue(session)).endsWith('Une ligne de plus.'));
      const saves = await session.execute(
        'return [...document.querySelectorAll(".editor-wrap button")].map((b) => b.innerText);');
      const [save] = (await session.findAll('.editor-wrap button')).filter((_, i) =>
        saves[i] === 'Save changes');
      await session.call('POST', `/element/${save}/click`, {});
      await committed('Save: Gardée');
      assert.deepEqual(git(project, 'show', '--name-only', '--format=', 'HEAD').trim().split('\n'),
        [`${QUEUE_FR}/gardee.md`]);
      assert.match(git(project, 'show', 'HEAD:content/fr/queue/gardee.md'), /Une ligne de plus\./);

      // ✕ and its Undo: the removal, then the file back.
      await clickRowButton(session, 'Jetée', '\u2715');
      await committed('Delete: Jetée');
      assert.equal(git(project, 'show', '--name-status', '--format=', 'HEAD'), `D\t${QUEUE_FR}/jetee.md\n`);
      await session.click('.btn-undo');
      await committed('Undo delete: Jetée');
      assert.equal(git(project, 'show', '--name-status', '--format=', 'HEAD'), `A\t${QUEUE_FR}/jetee.md\n`);

      // Schedule…: the time in the post's file.
      await clickRowButton(session, 'Plus tard', 'Schedule\u2026');
      await session.waitForElement('.post-item-schedule .schedule-at');
      await session.execute(`const field = document.querySelector('.post-item-schedule .schedule-at');
        field.value = '2999-01-02T08:30'; field.dispatchEvent(new Event('input', { bubbles: true }));`);
      await waitFor('the time taken', async () => !(await session.execute(
        'return document.querySelector(".post-item-schedule .btn-publish").disabled;')));
      await session.click('.post-item-schedule .btn-publish');
      await committed('Schedule: Plus tard');
      assert.match(git(project, 'show', 'HEAD:content/fr/queue/plus-tard.md'), /publish_at: "2999-01-02T08:30"/);

      // Publish too leaves them alone.
      await clickRowButton(session, 'Gardée', 'Publish');
      await committed('Publish: Gardée');
      assert.equal(git(project, 'diff', '--cached', 'quilltide.yaml').includes("# the user's note"), true);
      await waitFor('the header', async () =>
        (await state(session)) === 'main · 3 changes not committed · 5 commits not pushed');
      await app.screenshot('git-user-changes-kept');

      // And Unpublish, which commits the post's way back to the queue.
      await clickRowButton(session, 'Gardée', 'Unpublish');
      await committed('Unpublish: Gardée');
      assert.match(git(project, 'show', 'HEAD:content/fr/queue/gardee.md'), /status: "draft"/);
      await waitFor('the header after Unpublish', async () =>
        (await state(session)) === 'main · 3 changes not committed · 6 commits not pushed');
    });
  });

test('a pre-commit hook that refuses: the header says its words, the post is published anyway',
  async () => {
    await withApp(options(async (paths) => {
      await repository(paths);
      const hook = join(paths.project, '.git/hooks/pre-commit');
      await writeFile(hook, '#!/bin/sh\necho "pre-commit: no commits on a Sunday" >&2\nexit 1\n');
      await chmod(hook, 0o755);
    }), async (app, session) => {
      const git = gitIn(app.paths.home);
      await waitFor('the git state', async () => (await state(session)) === 'main');
      await clickRowButton(session, 'Marée haute', 'Publish');
      await waitFor('the hook\'s words', async () =>
        (await session.text('.git-error')) === 'pre-commit: no commits on a Sunday');
      await readFile(join(app.paths.project, BLOG_FR, 'maree-haute.md'), 'utf8');
      assert.equal(git(app.paths.project, 'log', '-1', '--format=%s'), 'start\n');
      await waitFor('the header', async () => (await state(session)) === 'main · 2 changes not committed');
      assert.equal(await session.execute('return document.querySelector(".push-question") === null;'), true);
      await app.screenshot('git-hook-refused');
    });
  });

test('the remote ahead: Sync fast-forwards; a rejected push is said and Sync never merges',
  async () => {
    let remote;
    await withApp(options(async (paths) => {
      remote = await repository(paths);
      await writeFile(join(paths.project, 'quilltide.yaml'),
        `${await readFile(join(paths.project, 'quilltide.yaml'), 'utf8')}push_after_publishing: true\n`);
      const git = gitIn(paths.home);
      git(paths.project, 'commit', '-q', '-am', 'push after publishing');
      git(paths.project, 'push', '-q');
      moveRemoteAhead(paths, remote, 'first.txt');
      git(paths.project, 'fetch', '-q');
    }), async (app, session) => {
      const git = gitIn(app.paths.home);
      const project = app.paths.project;
      await waitFor('behind', async () => (await state(session)) === 'main · behind by 1');
      await clickSync(session);
      await waitFor('the fast-forward', async () => (await session.text('.git-said')) === 'Pulled 1 commit.');
      await waitFor('the header', async () => (await state(session)) === 'main');
      assert.equal(git(project, 'log', '-1', '--format=%s'), 'elsewhere: first.txt\n');

      moveRemoteAhead(app.paths, remote, 'second.txt');
      await clickRowButton(session, 'Marée haute', 'Publish');
      await waitFor('the rejected push', async () => (await gitError(session)).includes('[rejected]'));
      assert.match(await session.text('.git-error'), /\[rejected\].*main -> main/);
      assert.equal(git(project, 'log', '-1', '--format=%s'), 'Publish: Marée haute\n');
      await app.screenshot('git-push-rejected');
      await clickSync(session);
      await waitFor('diverged', async () => (await gitError(session)).includes('have diverged'));
      // Neither merged nor rebased: the Publish commit's parent is still the first fast-forward.
      assert.equal(git(project, 'log', '-2', '--format=%s'), 'Publish: Marée haute\nelsewhere: first.txt\n');
      assert.equal(git(remote, 'log', '-1', '--format=%s', 'main'), 'elsewhere: second.txt\n');
    });
  });

test('a detached HEAD is said and Publish still commits there', async () => {
  await withApp(options(async (paths) => {
    await repository(paths);
    gitIn(paths.home)(paths.project, 'checkout', '-q', '--detach');
  }), async (app, session) => {
    const git = gitIn(app.paths.home);
    const head = git(app.paths.project, 'rev-parse', '--short=7', 'HEAD').trim();
    await waitFor('detached', async () => (await state(session)) === `detached HEAD at ${head}`);
    await clickRowButton(session, 'Marée haute', 'Publish');
    await waitFor('the commit', async () =>
      git(app.paths.project, 'log', '-1', '--format=%s') === 'Publish: Marée haute\n');
    await waitFor('the header', async () => (await state(session)).startsWith('detached HEAD at ') &&
      (await state(session)) !== `detached HEAD at ${head}`);
    assert.equal(git(app.paths.project, 'status', '--porcelain'), '');
    await app.screenshot('git-detached');
  });
});

test('without git on PATH the header says so and Publish and ✕ work', async () => {
  let empty;
  await withApp(options(async (paths) => {
    await repository(paths, { 'jetee.md': 'Jetée' });
    empty = join(paths.dir, 'no-git');
    await mkdir(empty);
  }, { PATH: '/nonexistent-bin' }), async (app, session) => {
    await waitFor('git missing', async () => (await state(session)).startsWith('Git was not found on PATH'));
    await clickRowButton(session, 'Marée haute', 'Publish');
    await waitFor('published', async () => (await session.text('.list-status')).startsWith('Published: Marée haute'));
    await readFile(join(app.paths.project, BLOG_FR, 'maree-haute.md'), 'utf8');
    await clickRowButton(session, 'Jetée', '\u2715');
    await waitFor('deleted', async () => (await session.text('.list-status')) === 'Moved to the trash.');
    assert.ok(!(await rowTitles(session)).includes('Jetée'));
    await app.screenshot('git-missing');
  });
});

test('the first Publish asks "Push after publishing?"; Always is kept in the project file',
  async () => {
    let remote;
    await withApp(options(async (paths) => {
      remote = await repository(paths, { 'deux.md': 'Deux', 'trois.md': 'Trois' });
    }), async (app, session) => {
      const git = gitIn(app.paths.home);
      const remoteHead = () => git(remote, 'log', '-1', '--format=%s', 'main');
      const asked = () => session.execute(
        'return document.querySelector(".push-question .confirm-text")?.innerText ?? "";');
      await waitFor('the git state', async () => (await state(session)) === 'main');

      await clickRowButton(session, 'Marée haute', 'Publish');
      await waitFor('the question', async () => (await asked()) === 'Push after publishing?');
      await app.screenshot('git-push-question');
      await clickIn(session, '.push-question button', 'Not now');
      await waitFor('the question gone', async () => (await asked()) === '');
      assert.equal(remoteHead(), 'start\n');
      assert.doesNotMatch(await readFile(join(app.paths.project, 'quilltide.yaml'), 'utf8'), /push_after_publishing/);

      await clickRowButton(session, 'Deux', 'Publish');
      await waitFor('asked again', async () => (await asked()) === 'Push after publishing?');
      await clickIn(session, '.push-question button', 'Always');
      await waitFor('the push', async () => remoteHead() === 'Publish: Deux\n');
      assert.match(await readFile(join(app.paths.project, 'quilltide.yaml'), 'utf8'), /push_after_publishing: true/);

      await clickRowButton(session, 'Trois', 'Publish');
      await waitFor('pushed without asking', async () => remoteHead() === 'Publish: Trois\n');
      assert.equal(await asked(), '');
    });
  });
