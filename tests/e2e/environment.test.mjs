// What the app's children see: the site script run at Publish and the desktop's handler of a
// clicked link start without the API keys, whether these came from the shell or from a ".env".
import assert from 'node:assert/strict';
import { chmod, mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { before, describe, test } from 'node:test';

import { ARTIFACTS, DRIVER, clickRowButton, inPreview, selectRow, withApp } from './app.mjs';
import { waitFor, waitForDriver } from './webdriver.mjs';

const SHELL_KEY = 'sk-ant-from-the-shell';
const DOTENV_KEY = 'sk-from-the-dotenv';

before(async () => {
  await mkdir(ARTIFACTS, { recursive: true });
  await waitForDriver(DRIVER);
});

// A program that writes its environment to `file`.
async function recorder(path, file) {
  await writeFile(path, `#!/bin/sh\n/usr/bin/env > '${file}.part'\nmv '${file}.part' '${file}'\n`);
  await chmod(path, 0o755);
}

async function environmentIn(file) {
  const text = await waitFor(file, async () => {
    try {
      return await readFile(file, 'utf8');
    } catch {
      return null;
    }
  }, 20_000);
  return new Map(text.trim().split('\n').map((line) => {
    const at = line.indexOf('=');
    return [line.slice(0, at), line.slice(at + 1)];
  }));
}

function assertNoKey(seen, home) {
  for (const name of ['ANTHROPIC_API_KEY', 'DEEPSEEK_API_KEY']) {
    assert.equal(seen.get(name), undefined, name);
  }
  for (const value of seen.values()) {
    assert.ok(!value.includes(SHELL_KEY) && !value.includes(DOTENV_KEY), value);
  }
  assert.equal(seen.get('HOME'), home);
  assert.equal(seen.get('QUILL_E2E_KEPT'), 'kept');
}

describe('child processes', () => {
  test('the site script and a link\'s handler get neither key', async () => {
    const tools = await mkdtemp(join(tmpdir(), 'quill-e2e-tools-'));
    try {
      const bin = join(tools, 'bin');
      const data = join(tools, 'data');
      await mkdir(bin);
      await mkdir(join(data, 'applications'), { recursive: true });
      await recorder(join(bin, 'node'), join(tools, 'node.env'));
      await recorder(join(tools, 'handler'), join(tools, 'handler.env'));
      await writeFile(join(data, 'applications', 'quill-recorder.desktop'),
        '[Desktop Entry]\nType=Application\nName=Recorder\n' +
        `Exec=${join(tools, 'handler')} %u\nMimeType=x-scheme-handler/https;\n`);
      const options = {
        config: (paths) => ({ project_path: paths.project, provider: 'Claude' }),
        env: {
          ANTHROPIC_API_KEY: SHELL_KEY,
          QUILL_E2E_KEPT: 'kept',
          PATH: `${bin}:${process.env.PATH}`,
          XDG_DATA_HOME: data,
        },
        prepare: async (paths) => {
          // Read from the working directory at start.
          await writeFile(join(paths.dir, '.env'), `DEEPSEEK_API_KEY=${DOTENV_KEY}\n`);
          await writeFile(join(paths.configHome, 'mimeapps.list'),
            '[Default Applications]\nx-scheme-handler/https=quill-recorder.desktop\n');
          await mkdir(join(paths.project, 'scripts'));
          await writeFile(join(paths.project, 'scripts/generate-blog-data.js'), '');
          await writeFile(join(paths.project, 'content/fr/queue/lien.md'),
            '---\ntitle: "Le lien"\ndate: 2024-05-11\nlang: fr\nstatus: draft\n---\n\n' +
            '[ailleurs](https://example.invalid/page)\n');
        },
      };
      await withApp(options, async (app, session) => {
        await selectRow(session, 'Le lien');
        await waitFor('the link', () => inPreview(session, 'return root?.querySelector("a") !== null;'));
        await inPreview(session, 'root.querySelector("a").click(); return true;');
        assertNoKey(await environmentIn(join(tools, 'handler.env')), app.paths.home);

        await clickRowButton(session, 'Le lien', 'Publish');
        assertNoKey(await environmentIn(join(tools, 'node.env')), app.paths.home);
        await app.screenshot('environment-published');
      });
    } finally {
      await rm(tools, { recursive: true, force: true });
    }
  });
});
