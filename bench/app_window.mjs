// The real app for the window benchmarks, started as the window tests start it: WebKitWebDriver
// runs tests/e2e/launch.sh, which runs the app with its own configuration, home and runtime
// directories, on a generated project whose French queue holds the posts given. The benchmark's
// shell script provides the display and QUILL_BENCH_APP / QUILL_BENCH_LAUNCH.
import { execFile, spawn } from 'node:child_process';
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';

import { Session, waitFor, waitForDriver } from '../tests/e2e/webdriver.mjs';

export const run = promisify(execFile);
const APP = process.env.QUILL_BENCH_APP;
const LAUNCH = process.env.QUILL_BENCH_LAUNCH;
const WINDOW_TITLE = 'Inkharbor';
const SCRIPT_TIMEOUT_MS = 60_000;

const PROJECT_YAML = `site_name: Bench
site_url: https://bench.example
author: Bench
default_tags:
  - bench
system_prompt: p
social_enabled: false
content_paths:
  langs:
    fr:
      queue: content/fr/queue
      blog: content/fr/blog
    en:
      queue: content/en/queue
      blog: content/en/blog
`;

export async function xdotool(...args) {
  const { stdout } = await run('xdotool', args, { timeout: 15_000 });
  return stdout.trim();
}

export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function freePort() {
  return new Promise((resolve) => {
    const server = createServer().listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export class AppWindow {
  // `posts`: [file name, file text] pairs for content/fr/queue; `env`: more NAME=VALUE
  // variables for the app.
  static async open(posts, env = []) {
    if (!APP || !LAUNCH) throw new Error('QUILL_BENCH_APP and QUILL_BENCH_LAUNCH must be set');
    const dir = await mkdtemp(join(tmpdir(), 'quill-bench-'));
    const paths = {
      configHome: join(dir, 'config'),
      home: join(dir, 'home'),
      runtime: join(dir, 'runtime'),
      project: join(dir, 'project'),
    };
    await mkdir(join(paths.configHome, 'quilltide'), { recursive: true });
    await mkdir(paths.home);
    await mkdir(paths.runtime, { mode: 0o700 });
    for (const sub of ['fr/queue', 'fr/blog', 'en/queue', 'en/blog']) {
      await mkdir(join(paths.project, 'content', sub), { recursive: true });
    }
    await writeFile(join(paths.project, 'quilltide.yaml'), PROJECT_YAML);
    for (const [name, text] of posts) {
      await writeFile(join(paths.project, 'content', 'fr', 'queue', name), text);
    }
    await writeFile(join(paths.configHome, 'quilltide', 'config.json'),
      JSON.stringify({ project_path: paths.project, provider: 'DeepSeek', api_key: null }));

    const port = await freePort();
    const driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
      env: { ...process.env, QUILL_E2E_BINARY: APP },
      stdio: ['ignore', 'pipe', 'pipe'],
      detached: true,
    });
    const window = new AppWindow(dir, driver);
    try {
      const base = `http://127.0.0.1:${port}`;
      await waitForDriver(base);
      window.session = await Session.start(base, LAUNCH, [
        `XDG_CONFIG_HOME=${paths.configHome}`,
        `HOME=${paths.home}`,
        `XDG_RUNTIME_DIR=${paths.runtime}`,
        `QUILL_CWD=${dir}`,
        ...env,
      ]);
      await window.session.call('POST', '/timeouts', { script: SCRIPT_TIMEOUT_MS });
      await window.session.waitForElement('.post-item', 30_000);
      await window.session.painted();
      return window;
    } catch (error) {
      await window.close();
      throw error;
    }
  }

  constructor(dir, driver) {
    this.dir = dir;
    this.driver = driver;
    this.log = '';
    for (const stream of [driver.stdout, driver.stderr]) {
      stream.on('data', (chunk) => { this.log += chunk; });
    }
  }

  execute(script, args) {
    return this.session.execute(script, args);
  }

  // Runs an async page script: its last argument is the callback.
  async executeAsync(script, args = []) {
    const value = await this.session.call('POST', '/execute/async', { script, args });
    if (value && value.error) throw new Error(value.error);
    return value;
  }

  // The row element of the post titled `title`.
  async row(title) {
    const titles = await waitFor(`the row "${title}"`, async () => {
      const found = await this.execute(
        'return [...document.querySelectorAll(".post-item-title")].map((t) => t.innerText);');
      return found.includes(title) ? found : null;
    }, 30_000);
    return (await this.session.findAll('.post-item'))[titles.indexOf(title)];
  }

  async click(element) {
    await this.session.call('POST', `/element/${element}/click`, {});
  }

  // Gives the window the X keyboard focus, so that xdotool's keys reach the page.
  async focusWindow() {
    const id = await waitFor('the window', async () => {
      try {
        return (await xdotool('search', '--onlyvisible', '--name', `^${WINDOW_TITLE}$`))
          .split('\n')[0];
      } catch {
        return null; // xdotool exits 1 while nothing matches
      }
    });
    await xdotool('windowfocus', '--sync', id);
  }

  problems() {
    return this.log.split('\n').filter((line) => /WARNING|CRITICAL|ui: /.test(line));
  }

  async close() {
    try {
      await this.session?.end();
    } catch {
      // the window may be gone already
    }
    try {
      process.kill(-this.driver.pid, 'SIGTERM');
    } catch {
      // already ended
    }
    await rm(this.dir, { recursive: true, force: true });
  }
}
