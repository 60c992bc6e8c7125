// The API key in the desktop keyring, in the real window: each test starts its own D-Bus session,
// with an unlocked gnome-keyring on it or with no Secret Service at all. With the keyring, Save
// puts the key there and the settings file has none, a key the file held moves there at the start,
// and a restart finds it; without one, the file keeps the key as before. The dialog says which.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdir, mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { App } from './app.mjs';
import { waitFor } from './webdriver.mjs';

const SETTINGS_BUTTON = '.topbar > .btn-icon';
const BARE_BUS = fileURLToPath(new URL('../state/bare_session_bus.conf', import.meta.url));
const IN_KEYRING = 'The key is kept in the desktop keyring.';
const IN_FILE = 'The key is kept in the settings file, readable only by you.';

// A session bus of its own, in its own process group, with an unlocked keyring when `keyring`;
// gives its address and a stop(). The keyring keeps its files in `dir`, never in a real home.
async function sessionBus(dir, { keyring }) {
  await mkdir(join(dir, 'run'), { recursive: true, mode: 0o700 });
  const script = keyring
    ? 'printf test | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 1; '
    : '';
  const args = keyring ? [] : [`--config-file=${BARE_BUS}`];
  const child = spawn('dbus-run-session', [...args, '--', 'bash', '-c',
    `${script}echo "$DBUS_SESSION_BUS_ADDRESS"; exec sleep 600`], {
    detached: true,
    stdio: ['ignore', 'pipe', 'ignore'],
    env: { ...process.env, HOME: dir, XDG_DATA_HOME: join(dir, 'data'),
      XDG_RUNTIME_DIR: join(dir, 'run'), DISPLAY: '' },
  });
  const address = await new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (chunk) => {
      out += chunk;
      if (out.includes('\n')) resolve(out.split('\n')[0]);
    });
    child.on('exit', (code) => reject(new Error(`the session bus ended (${code})`)));
  });
  assert.match(address, /^unix:/);
  return {
    address,
    stop: () => { try { process.kill(-child.pid, 'SIGTERM'); } catch { /* gone already */ } },
  };
}

async function withBus(options, body) {
  const dir = await mkdtemp(join(tmpdir(), 'quill-e2e-bus-'));
  const bus = await sessionBus(dir, options);
  try {
    await body(bus);
  } finally {
    bus.stop();
    await rm(dir, { recursive: true, force: true });
  }
}

async function openSettings(session) {
  await session.click(SETTINGS_BUTTON);
  await session.waitForElement('.modal');
}

const keyField = (session) =>
  session.execute('return document.querySelector(".key-input-row input").value;');

// Opens the dialog until it says `place` (the start asks the keyring off the main loop).
async function settingsSaying(session, place) {
  await waitFor(`the dialog to say "${place}"`, async () => {
    if (!(await session.find('.modal'))) await openSettings(session);
    return (await session.text('.settings-key-place')) === place;
  });
}

async function save(session) {
  await session.click('.modal-footer .btn-primary');
  await waitFor('"Saved ✓"', async () => (await session.find('.settings-saved')) &&
    (await session.text('.settings-saved')) === 'Saved ✓');
}

const noKey = (paths) => ({ project_path: paths.project, provider: 'Claude', api_key: null });

describe('the API key in the desktop keyring', () => {
  test('Save puts the key in the keyring, the file has none, a restart finds it', async () => {
    await withBus({ keyring: true }, async (bus) => {
      const env = { DBUS_SESSION_BUS_ADDRESS: bus.address };
      const first = await App.start({ config: noKey, env });
      try {
        const session = first.session;
        await settingsSaying(session, IN_KEYRING);
        await session.type('.key-input-row input', ' sk-ring-7 ');
        await save(session);
        const stored = await first.storedConfig();
        assert.deepEqual(stored, noKey(first.paths));
        assert.ok(!(await readFile(first.configFile, 'utf8')).includes('sk-ring'));
        assert.equal(await session.text('.settings-key-place'), IN_KEYRING);
        await first.screenshot('settings-keyring');
        await session.click('.modal .modal-header .btn-icon');
        await session.click('.btn-theme');
        await openSettings(session);
        await first.screenshot('settings-keyring-other-theme');
      } finally {
        await first.close({ keepFiles: true });
      }
      const again = await App.start({ again: first.paths, env });
      try {
        await settingsSaying(again.session, IN_KEYRING);
        assert.equal(await keyField(again.session), 'sk-ring-7');
        // The palette chosen for the screenshots is kept too; the key is not.
        assert.deepEqual(await again.storedConfig(), { ...noKey(again.paths), palette: 'dark' });
      } finally {
        await again.close();
      }
    });
  });

  test('a key the settings file holds moves into the keyring once and leaves the file', async () => {
    await withBus({ keyring: true }, async (bus) => {
      const env = { DBUS_SESSION_BUS_ADDRESS: bus.address };
      const config = (paths) => ({ ...noKey(paths), api_key: 'sk-from-file' });
      const first = await App.start({ config, env });
      try {
        await waitFor('the key out of the file', async () =>
          (await first.storedConfig()).api_key === null);
        assert.deepEqual(await first.storedConfig(), noKey(first.paths));
        await settingsSaying(first.session, IN_KEYRING);
        assert.equal(await keyField(first.session), 'sk-from-file');
      } finally {
        await first.close({ keepFiles: true });
      }
      const again = await App.start({ again: first.paths, env });
      try {
        await settingsSaying(again.session, IN_KEYRING);
        assert.equal(await keyField(again.session), 'sk-from-file');
        // An emptied key leaves the keyring too.
        await again.session.execute(
          'const i = document.querySelector(".key-input-row input"); i.focus(); i.select();');
        await again.session.type('.key-input-row input', '\uE003');
        await waitFor('the field emptied', async () => (await keyField(again.session)) === '');
        await save(again.session);
        assert.deepEqual(await again.storedConfig(), noKey(again.paths));
      } finally {
        await again.close({ keepFiles: true });
      }
      const third = await App.start({ again: first.paths, env });
      try {
        await settingsSaying(third.session, IN_KEYRING);
        assert.equal(await keyField(third.session), '');
      } finally {
        await third.close();
      }
    });
  });

  test('without a Secret Service the settings file keeps the key as before', async () => {
    await withBus({ keyring: false }, async (bus) => {
      const env = { DBUS_SESSION_BUS_ADDRESS: bus.address };
      const config = (paths) => ({ ...noKey(paths), api_key: 'sk-in-file' });
      const app = await App.start({ config, env });
      try {
        const session = app.session;
        await openSettings(session);
        assert.equal(await session.text('.settings-key-place'), IN_FILE);
        assert.equal(await keyField(session), 'sk-in-file');
        await session.type('.key-input-row input', '2');
        await save(session);
        assert.deepEqual(await app.storedConfig(), { ...noKey(app.paths), api_key: 'sk-in-file2' });
        assert.equal(await session.text('.settings-key-place'), IN_FILE);
        await app.screenshot('settings-key-file');
      } finally {
        await app.close();
      }
    });
  });
});
