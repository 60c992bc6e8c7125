// Starting the app for the window tests: one process per test under WebKitWebDriver, with its
// own configuration, home and working directories and a scratch copy of the fixture project.
// run.sh provides DISPLAY, QUILL_E2E_DRIVER (the driver's URL), QUILL_E2E_LAUNCH (launch.sh),
// QUILL_E2E_FIXTURES and QUILL_E2E_ARTIFACTS.
import { execFile } from 'node:child_process';
import { cp, mkdir, mkdtemp, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';

import { Session } from './webdriver.mjs';

export const run = promisify(execFile);
export const env = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set; start the suite with tests/e2e/run.sh`);
  return value;
};
export const DRIVER = env('QUILL_E2E_DRIVER');
export const LAUNCH = env('QUILL_E2E_LAUNCH');
export const FIXTURE = join(env('QUILL_E2E_FIXTURES'), 'tidewater');
export const ARTIFACTS = env('QUILL_E2E_ARTIFACTS');

// One app process with its own configuration and home directories.
export class App {
  // `config(paths)`: the settings file to start with; `env`: more variables for the app;
  // `prepare(paths)`: changes to the project copy before the start.
  static async start({ config, env: extra = {}, prepare } = {}) {
    const dir = await mkdtemp(join(tmpdir(), 'quill-e2e-'));
    const paths = {
      dir,
      configHome: join(dir, 'config'),
      home: join(dir, 'home'),
      runtime: join(dir, 'runtime'),
      project: join(dir, 'project'),
    };
    await mkdir(paths.configHome);
    await mkdir(paths.home);
    await mkdir(paths.runtime, { mode: 0o700 });
    // A copy: choosing a folder may write its project file.
    await cp(FIXTURE, paths.project, { recursive: true });
    if (prepare) await prepare(paths);
    if (config) {
      await mkdir(join(paths.configHome, 'quilltide'));
      await writeFile(join(paths.configHome, 'quilltide', 'config.json'),
        JSON.stringify(config(paths), null, 2));
    }
    const session = await Session.start(DRIVER, LAUNCH, [
      `XDG_CONFIG_HOME=${paths.configHome}`,
      `HOME=${paths.home}`,
      `XDG_RUNTIME_DIR=${paths.runtime}`,
      `QUILL_CWD=${dir}`,
      ...Object.entries(extra).map(([name, value]) => `${name}=${value}`),
    ]);
    return new App(session, paths);
  }

  constructor(session, paths) {
    this.session = session;
    this.paths = paths;
  }

  get configFile() {
    return join(this.paths.configHome, 'quilltide', 'config.json');
  }

  async storedConfig() {
    return JSON.parse(await readFile(this.configFile, 'utf8'));
  }

  async close() {
    try {
      await this.session.end();
    } catch (error) {
      // A session that broke leaves its app behind; it must not outlive the test.
      const pid = await appPid(this.paths.configHome);
      if (pid) process.kill(pid, 'SIGKILL');
      throw error;
    } finally {
      await rm(this.paths.dir, { recursive: true, force: true });
    }
  }

  screenshot(name) {
    return this.session.screenshot(join(ARTIFACTS, `${name}.png`));
  }
}

// Runs `body` with a fresh app and always ends it.
export async function withApp(options, body) {
  const app = await App.start(options);
  try {
    await body(app, app.session);
  } finally {
    await app.close();
  }
}

export async function xdotool(...args) {
  const { stdout } = await run('xdotool', args, { timeout: 15_000 });
  return stdout.trim();
}

// X windows whose name is exactly `name` (xdotool matches a regular expression).
export async function windowsNamed(name) {
  try {
    const out = await xdotool('search', '--onlyvisible', '--name', `^${name}$`);
    return out ? out.split('\n') : [];
  } catch {
    return []; // xdotool exits 1 when nothing matches
  }
}

export async function rootScreenshot(name) {
  await run('import', ['-window', 'root', join(ARTIFACTS, `${name}.png`)], { timeout: 15_000 });
}

// The pid of the app whose settings live in `configHome` (each test's app has its own).
async function appPid(configHome) {
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const comm = (await readFile(`/proc/${entry}/comm`, 'utf8')).trim();
      const environ = await readFile(`/proc/${entry}/environ`, 'utf8');
      if (comm === 'quilltide' && environ.split('\0').includes(`XDG_CONFIG_HOME=${configHome}`)) {
        return Number(entry);
      }
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return null;
}

// The X clipboard's text, as another program would paste it.
export async function clipboardText() {
  const { stdout } = await run('xclip', ['-o', '-selection', 'clipboard'], { timeout: 5_000 });
  return stdout;
}

// Gives the Inkharbor window the keyboard, so xdotool's keys reach the page.
export async function focusWindow() {
  const [window] = await windowsNamed('Inkharbor');
  if (!window) throw new Error('no Inkharbor window');
  await xdotool('windowfocus', '--sync', window);
  return window;
}
