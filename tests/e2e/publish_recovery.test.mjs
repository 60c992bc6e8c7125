// A publication a crash cut short after its published copy was in place: the next start keeps
// that copy, sends the queued one to the trash, and says so once.
import assert from 'node:assert/strict';
import { cp, mkdir, readFile, rm, stat, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { before, describe, test } from 'node:test';

import { App, ARTIFACTS, DRIVER, env, withApp } from './app.mjs';
import { waitFor, waitForDriver } from './webdriver.mjs';

const SITES = join(env('QUILL_E2E_FIXTURES'), '..', 'sites');
const NOTICE =
  'Publishing An Idea About Incremental Builds was interrupted; the queued copy went to the trash.';

// The digest the note records: 64-bit FNV-1a as 16 hex digits.
function digest(bytes) {
  let hash = 0xcbf29ce484222325n;
  for (const byte of bytes) {
    hash ^= BigInt(byte);
    hash = (hash * 0x100000001b3n) & 0xffffffffffffffffn;
  }
  return hash.toString(16).padStart(16, '0');
}

const exists = (path) => stat(path).then(() => true, () => false);

before(async () => {
  await mkdir(ARTIFACTS, { recursive: true });
  await waitForDriver(DRIVER);
});

describe('an interrupted publication', () => {
  test('the next start finds one copy and says so once', async () => {
    const draft = '_drafts/idea.md';
    const published = '_posts/2026-12-17-idea.md';
    let queuedText;
    const options = {
      config: (paths) => ({ project_path: paths.project, provider: 'Claude', api_key: 'sk-e2e' }),
      prepare: async (paths) => {
        await rm(paths.project, { recursive: true, force: true });
        await cp(join(SITES, 'jekyll'), paths.project, { recursive: true });
        queuedText = await readFile(join(paths.project, draft));
        const text = Buffer.from(queuedText.toString().replace('---\n\n', 'date: 2026-12-17\n---\n\n'));
        await writeFile(join(paths.project, published), text);
        await mkdir(join(paths.project, '.quilltide'), { recursive: true });
        await writeFile(join(paths.project, '.quilltide', 'publishing.json'), JSON.stringify({
          format: 'quilltide-publish-1',
          title: 'An Idea About Incremental Builds',
          source: draft,
          destination: published,
          published_digest: digest(text),
          published_size: text.length,
          source_teaser: '',
          destination_teaser: '',
          asset_folder: false,
        }));
      },
    };
    const first = await App.start(options);
    const { paths, session } = first;
    try {
      await session.waitForElement('.project-notice-open', 30_000);
      assert.equal(await session.text('.project-notice-open p'), NOTICE);
      const rows = await session.execute(
        'return [...document.querySelectorAll(".post-item")].map((r) => r.textContent);');
      assert.equal(rows.filter((r) => r.includes('An Idea About Incremental Builds')).length, 1);
      await first.screenshot('publish-recovery-notice');
      assert.equal(await exists(join(paths.project, draft)), false);
      assert.deepEqual(
        await readFile(join(paths.home, '.local', 'share', 'Trash', 'files', 'idea.md')),
        queuedText);
      assert.equal(await exists(join(paths.project, '.quilltide', 'publishing.json')), false);
    } finally {
      await first.close({ keepFiles: true });
    }
    await withApp({ again: paths }, async (app, session) => {
      await session.waitForElement('.post-item', 30_000);
      await waitFor('the lists', async () => (await session.findAll('.post-item')).length > 0);
      assert.equal((await session.findAll('.project-notice-open')).length, 0);
    });
  });
});
