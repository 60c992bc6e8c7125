// Starting the app for the window tests: one process per test under WebKitWebDriver, with its
// own configuration, home and working directories and a scratch copy of the fixture project.
// run.sh provides DISPLAY, QUILL_E2E_DRIVER (the driver's URL), QUILL_E2E_LAUNCH (launch.sh),
// QUILL_E2E_FIXTURES and QUILL_E2E_ARTIFACTS.
import { execFile } from 'node:child_process';
import { cp, mkdir, mkdtemp, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';

import { ELEMENT, Session, waitFor } from './webdriver.mjs';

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
  // `again`: the paths of an earlier app, whose files this one starts on (a restart).
  // `args`: the app's command line, taken as typed (no shell expands them), from `paths.dir`.
  static async start({ config, env: extra = {}, prepare, again, args = [] } = {}) {
    const dir = again ? again.dir : await mkdtemp(join(tmpdir(), 'quill-e2e-'));
    const paths = {
      dir,
      configHome: join(dir, 'config'),
      home: join(dir, 'home'),
      runtime: join(dir, 'runtime'),
      project: join(dir, 'project'),
      state: join(dir, 'home', '.local', 'state'),
    };
    if (!again) {
      await mkdir(paths.configHome);
      await mkdir(paths.home);
      await mkdir(paths.runtime, { mode: 0o700 });
      // A copy: choosing a folder may write its project file.
      await cp(FIXTURE, paths.project, { recursive: true });
    }
    if (prepare) await prepare(paths);
    if (config && !again) {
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
      ...args.map((arg) => `QUILL_ARG=${arg}`),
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

  async close({ keepFiles = false } = {}) {
    try {
      await this.session.end();
    } catch (error) {
      // A session that broke leaves its app behind; it must not outlive the test.
      const pid = await appPid(this.paths.configHome);
      if (pid) process.kill(pid, 'SIGKILL');
      throw error;
    } finally {
      if (!keepFiles) await rm(this.paths.dir, { recursive: true, force: true });
    }
  }

  // Ends the app as a crash would: no chance to save or tidy up anything.
  async kill() {
    const pid = await appPid(this.paths.configHome);
    if (!pid) throw new Error('no app process to kill');
    process.kill(pid, 'SIGKILL');
    await waitFor('the killed app to go', async () => (await appPid(this.paths.configHome)) === null);
    // The driver's session died with its browser.
    await this.session.end().catch(() => {});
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

// The window manager's close button (run.sh builds the tool that sends its message).
export async function closeWindow() {
  const [window] = await windowsNamed('Inkharbor');
  if (!window) throw new Error('no Inkharbor window');
  await run(env('QUILL_E2E_WM_CLOSE'), [window], { timeout: 10_000 });
}

export async function rootScreenshot(name) {
  await run('import', ['-window', 'root', join(ARTIFACTS, `${name}.png`)], { timeout: 15_000 });
}

// The pid of the app whose settings live in `configHome` (each test's app has its own).
export async function appPid(configHome) {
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

// The source editor's text, as the file holds it.
export function editorValue(session) {
  return session.execute('return document.querySelector(".md-editor").value;');
}

// Gives the source editor the focus with the caret at `at` (a UTF-16 offset of its text).
export function editorCaret(session, at) {
  return session.execute(`const e = document.querySelector(".md-editor");
    e.focus(); e.select(arguments[0], arguments[0]);`, [at]);
}

// The source editor's selection [from, to] (UTF-16 offsets of its text).
export function editorSelection(session) {
  return session.execute('return document.querySelector(".md-editor").selection;');
}

// The titles of the list's rows, top to bottom (the queue, then the second list).
export function rowTitles(session) {
  return session.execute(
    'return [...document.querySelectorAll(".post-item-title")].map((t) => t.innerText);');
}

// The list's section labels, lower-cased (the stylesheet upper-cases them and innerText shows
// them so).
export async function sectionLabels(session) {
  return (await session.execute(
    'return [...document.querySelectorAll(".section-label")].map((l) => l.innerText);'))
    .map((l) => l.toLowerCase());
}

// Clicks the row whose title is `title` (the first, in the queue before the second list).
export async function selectRow(session, title) {
  const rows = await waitFor(`the row "${title}"`, async () => {
    const found = await rowTitles(session);
    return found.includes(title) ? found : null;
  });
  const items = await session.findAll('.post-item');
  await session.call('POST', `/element/${items[rows.indexOf(title)]}/click`, {});
  await waitFor('the row to be selected', async () =>
    (await session.text('.post-item.selected .post-item-title')) === title);
}

// Clicks the button labelled `label` in the row whose title is `title`.
export async function clickRowButton(session, title, label) {
  const titles = await rowTitles(session);
  const row = (await session.findAll('.post-item'))[titles.indexOf(title)];
  if (!row) throw new Error(`no row "${title}" in ${JSON.stringify(titles)}`);
  const buttons = await session.call('POST', `/element/${row}/elements`,
    { using: 'css selector', value: 'button' });
  const labels = await session.execute(
    'return [...arguments[0].querySelectorAll("button")].map((b) => b.innerText);',
    [{ [ELEMENT]: row }]);
  const index = labels.indexOf(label);
  if (index < 0) throw new Error(`no ${label} in "${title}": ${JSON.stringify(labels)}`);
  await session.call('POST', `/element/${buttons[index][ELEMENT]}/click`, {});
}

// The blog preview's content, which lives in its element's shadow root (null without a preview).
const PREVIEW_ROOT = 'const host = document.querySelector(".preview-content");' +
  'const root = host?.shadowRoot?.lastChild ?? host;';

export function previewText(session) {
  return session.execute(`${PREVIEW_ROOT} return root?.innerText ?? "";`);
}

// Runs `body` in the page with `root` bound to the preview's content.
export function inPreview(session, body, args = []) {
  return session.execute(`${PREVIEW_ROOT} ${body}`, args);
}

// One server-sent event of the Anthropic Messages stream.
const claudeEvent = (type, data) => `event: ${type}\ndata: ${JSON.stringify({ type, ...data })}\n\n`;

// A loopback stand-in for the Anthropic Messages API that streams `text` (or `pieces`, one text
// delta each, `delayMs` apart) to every request, records what it was sent and counts the
// connections still open. With `endless`, the stream never ends: the client has to stop it.
// `replies` gives the requests after the first their own text, in order (a post's teasers).
export async function llmServer(text, { pieces = [text], delayMs = 0, endless = false,
  replies = [] } = {}) {
  const requests = [];
  const sockets = new Set();
  const server = createServer((request, response) => {
    let body = '';
    request.on('data', (chunk) => { body += chunk; });
    request.on('end', async () => {
      requests.push({
        url: request.url, key: request.headers['x-api-key'], body: JSON.parse(body),
      });
      response.writeHead(200, { 'content-type': 'text/event-stream' });
      response.write(claudeEvent('message_start', { message: { id: 'msg_e2e' } }));
      response.write(claudeEvent('content_block_start',
        { index: 0, content_block: { type: 'text', text: '' } }));
      const later = requests.length > 1 ? replies[requests.length - 2] : undefined;
      for (const piece of later === undefined ? pieces : [later]) {
        if (response.destroyed) return;
        response.write(claudeEvent('content_block_delta',
          { index: 0, delta: { type: 'text_delta', text: piece } }));
        if (delayMs) await new Promise((resolve) => setTimeout(resolve, delayMs));
      }
      if (endless || response.destroyed) return;
      response.write(claudeEvent('content_block_stop', { index: 0 }));
      response.write(claudeEvent('message_delta', { delta: { stop_reason: 'end_turn' } }));
      response.end(claudeEvent('message_stop', {}));
    });
  });
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    requests,
    openConnections: () => sockets.size,
    close: () => new Promise((resolve) => {
      server.close(resolve);
      server.closeAllConnections();
    }),
  };
}
