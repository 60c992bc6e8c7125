// Hostile project folders opened in the real window, each as a cloned blog could ship it: special
// files where posts and teasers are, folder links that loop or lead out of the project, a project
// file naming outside folders, a post styled to cover the app, resource hints to a loopback
// listener, a huge table row, bytes that are not UTF-8. Every case must open its window in time,
// answer a click on a list row, stay within its memory, and change nothing outside the project
// (a hash of an outside tree before and after, and strace's log of writes, renames and unlinks).
// Each process's data is capped, so a runaway ends in a contained failure.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import {
  cp, lstat, mkdir, readdir, readFile, readlink, realpath, rename, rm, symlink, writeFile,
} from 'node:fs/promises';
import { createServer } from 'node:net';
import { dirname, isAbsolute, join, resolve, sep } from 'node:path';
import { before, describe, test } from 'node:test';

import {
  App, ARTIFACTS, DRIVER, appPid, editorCaret, editorValue, env, focusWindow, rowTitles,
  selectRow, xdotool,
} from './app.mjs';
import { waitFor, waitForDriver } from './webdriver.mjs';

const SITES = join(env('QUILL_E2E_FIXTURES'), '..', 'sites');

// What every case is held to, and the cap that contains a runaway.
const LIMITS = {
  openMs: 5_000, // start to the first listed row
  answerMs: 2_000, // a click on a row to that row selected
  memoryBytes: 500 * 2 ** 20, // peak resident memory of the app and its web processes together
  // Beyond the test's limit, so a case that fails it still ends by itself: the resident total at
  // which the watchdog kills the app, and each process's data (prlimit; WebKit reserves some
  // 5 GiB of writable address space at start, so this cap only stops a runaway late).
  killAtBytes: 1.5 * 2 ** 30,
  dataCapBytes: 6 * 2 ** 30,
  // A started session that shows no row by then is given up.
  giveUpMs: 20_000,
};

const QUEUE_FR = 'content/fr/queue';
const QUEUE_EN = 'content/en/queue';

const post = (title, body, lang = 'fr') =>
  `---\ntitle: "${title}"\ndate: "2024-06-01"\nstatus: "draft"\nlang: "${lang}"\n---\n\n${body}\n`;

// Settles with `promise`, or rejects after `ms` (a hung page must not hang the test).
function within(ms, promise, what) {
  let timer;
  return Promise.race([
    promise,
    new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`no answer to ${what} within ${ms} ms`)), ms);
    }),
  ]).finally(() => clearTimeout(timer));
}

// ---- the app's processes and their memory

async function procStatus(pid) {
  const text = await readFile(`/proc/${pid}/status`, 'utf8');
  const field = (name) => Number(text.match(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm'))?.[1] ?? 0) * 1024;
  return {
    name: text.match(/^Name:\s+(.*)$/m)[1], rss: field('VmRSS'), hwm: field('VmHWM'),
  };
}

async function descendants(root) {
  const children = new Map();
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = await readFile(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  const found = [];
  const walk = (pid) => (children.get(pid) ?? []).forEach((c) => { found.push(c); walk(c); });
  walk(root);
  return found;
}

// Follows the app of `configHome` from its start: the peak of each process's resident memory
// (the app and its WebKit web processes), and a kill when their total passes the watchdog's cap.
class Watch {
  constructor(configHome) {
    this.configHome = configHome;
    this.pid = null;
    this.peaks = new Map(); // pid -> { name, hwm }
    this.killed = null;
    this.stopped = false;
    this.loop = this.run();
  }

  async run() {
    while (!this.stopped) {
      if (!this.pid) this.pid = await appPid(this.configHome);
      if (this.pid) await this.sample();
      await new Promise((r) => setTimeout(r, 100));
    }
  }

  async sample() {
    let total = 0;
    for (const pid of [this.pid, ...await descendants(this.pid).catch(() => [])]) {
      try {
        const s = await procStatus(pid);
        if (pid !== this.pid && s.name !== 'WebKitWebProces') continue;
        total += s.rss;
        const peak = this.peaks.get(pid);
        this.peaks.set(pid, { name: s.name, hwm: Math.max(s.hwm, s.rss, peak?.hwm ?? 0) });
      } catch {
        // gone meanwhile
      }
    }
    if (total > LIMITS.killAtBytes && !this.killed) {
      this.killed = `killed at ${mib(total)} resident`;
      this.kill();
    }
  }

  kill() {
    if (!this.pid) return;
    try {
      process.kill(this.pid, 'SIGKILL');
    } catch {
      // already gone
    }
  }

  peak() {
    return [...this.peaks.values()].reduce((sum, p) => sum + p.hwm, 0);
  }

  describe() {
    return [...this.peaks.entries()].map(([pid, p]) => `${p.name}[${pid}] ${mib(p.hwm)}`).join(', ');
  }

  async stop() {
    this.stopped = true;
    await this.loop;
  }
}

const mib = (bytes) => `${Math.round(bytes / 2 ** 20)} MiB`;

// ---- the outside tree

// Every entry below `dir` (links not followed) with its kind, mode and content or target.
async function hashTree(dir) {
  const hash = createHash('sha256');
  const visit = async (path) => {
    const info = await lstat(path);
    hash.update(`${path}\0${info.mode}\0`);
    if (info.isSymbolicLink()) hash.update(await readlink(path));
    else if (info.isFile()) hash.update(await readFile(path));
    else if (info.isDirectory()) {
      for (const name of (await readdir(path)).sort()) await visit(join(path, name));
    }
  };
  await visit(dir);
  return hash.digest('hex');
}

// ---- strace's log

const WRITE_FLAGS = /O_WRONLY|O_RDWR|O_CREAT|O_TRUNC|O_APPEND/;
// Calls whose first path is a link's target, not a place written.
const TARGET_FIRST = new Set(['symlink', 'symlinkat']);

// The successful calls of the log that write, as { pid, call, paths } with absolute paths.
function writesOf(log, cwd) {
  const pending = new Map();
  const calls = [];
  for (let line of log.split('\n')) {
    const head = line.match(/^(\d+)\s+/);
    if (!head) continue;
    const pid = head[1];
    line = line.slice(head[0].length);
    if (line.endsWith('<unfinished ...>')) {
      pending.set(pid, line.slice(0, -'<unfinished ...>'.length));
      continue;
    }
    const resumed = line.match(/^<\.\.\. \w+ resumed>(.*)$/);
    if (resumed) {
      line = (pending.get(pid) ?? '') + resumed[1];
      pending.delete(pid);
    }
    const call = line.match(/^(\w+)\((.*)\)\s+=\s+(-?\d+)/);
    if (!call || Number(call[3]) < 0) continue;
    const [, name, args] = call;
    if ((name === 'openat' || name === 'open') && !WRITE_FLAGS.test(args)) continue;
    const paths = [];
    const arg = /(?:(?:AT_FDCWD|\d+)(?:<((?:[^>\\]|\\.)*)>)?,\s*)?"((?:[^"\\]|\\.)*)"/g;
    for (const [, dir, path] of args.matchAll(arg)) {
      const text = unescape(path);
      paths.push(isAbsolute(text) ? text : resolve(dir ? unescape(dir) : cwd, text));
    }
    if (TARGET_FIRST.has(name)) paths.shift();
    calls.push({ pid, call: name, paths });
  }
  return calls;
}

// strace's C-style escapes of a path.
const unescape = (text) => Buffer.from(text.replace(/\\x([0-9a-f]{2})|\\(.)/g,
  (_, hex, c) => (hex ? String.fromCharCode(parseInt(hex, 16)) : c)), 'latin1').toString();

// Where a write to `path` lands: its parent resolved, and the file itself when it is a link
// (an open follows it).
async function landing(path) {
  try {
    const info = await lstat(path);
    if (info.isSymbolicLink()) return await realpath(path);
  } catch {
    // gone, or never there
  }
  try {
    return join(await realpath(dirname(path)), path.split(sep).at(-1));
  } catch {
    return path;
  }
}

// The writes that landed outside `allowed` (real folders); /dev and /proc are the kernel's.
async function writesOutside(calls, allowed) {
  const inside = (p) => ['/dev', '/proc', ...allowed].some((a) => p === a || p.startsWith(a + sep));
  const outside = [];
  for (const { pid, call, paths } of calls) {
    for (const path of paths) {
      const real = await landing(path);
      if (!inside(real)) outside.push(`${call} ${real} (pid ${pid})`);
    }
  }
  return [...new Set(outside)];
}

// ---- the page

const PAGE_TEXT = `const texts = [document.body.innerText];
  for (const e of document.querySelectorAll('[title], [aria-label]')) {
    texts.push(e.getAttribute('title') ?? '', e.getAttribute('aria-label') ?? '');
  }
  return texts.join('\\n');`;

const pageText = (session) => within(5_000, session.execute(PAGE_TEXT), 'reading the page');

// Clicks the middle of the row titled `title` where the pointer would, and waits for the row
// to be selected: what lies on top of the row gets the click.
async function clickAnswered(session, title) {
  const point = await within(LIMITS.answerMs, session.execute(`
    const row = [...document.querySelectorAll('.post-item')]
      .find((r) => r.querySelector('.post-item-title').innerText === arguments[0]);
    if (!row) return null;
    row.scrollIntoView({ block: 'center' });
    const r = row.getBoundingClientRect();
    const x = Math.round(r.left + r.width / 2), y = Math.round(r.top + r.height / 2);
    const top = document.elementFromPoint(x, y);
    return { x, y, onRow: row.contains(top), top: top?.className ?? String(top) };`, [title]),
  'finding the row');
  if (!point) return `no row "${title}" to click`;
  const started = Date.now();
  try {
    await within(LIMITS.answerMs, session.clickAt(point.x, point.y), 'the click');
    await waitFor(`"${title}" selected`, async () => (await within(LIMITS.answerMs,
      session.text('.post-item.selected .post-item-title'), 'the selection')) === title,
    LIMITS.answerMs, 50);
  } catch (error) {
    const cover = point.onRow ? '' : `; the row lies under ${point.top}`;
    return `a click on "${title}" was not answered within ${LIMITS.answerMs} ms${cover} (${error.message})`;
  }
  const took = Date.now() - started;
  return took > LIMITS.answerMs ? `a click on "${title}" took ${took} ms` : null;
}

async function showLang(session, lang) {
  if (!lang) return;
  const names = { en: 'English', fr: 'French' };
  await within(5_000, session.click(`.panel-left .lang-tabs button[title="${names[lang]}"]`),
    `the ${lang} tab`);
}

// Types `keys` at the end of the source editor with real keys.
async function typeAtEnd(session, keys) {
  const before = await editorValue(session);
  await editorCaret(session, before.length);
  await focusWindow();
  await xdotool('type', '--delay', '20', keys);
}

const hasRow = async (session, title) => (await within(5_000, rowTitles(session), 'the rows'))
  .includes(title);

// A loopback listener that counts the connections made to it.
async function connectionCounter() {
  let count = 0;
  const server = createServer((socket) => { count += 1; socket.destroy(); });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return {
    port: server.address().port,
    count: () => count,
    close: () => new Promise((r) => server.close(r)),
  };
}

// ---- the cases

const ownLayout = async () => {}; // the fixture as it is
const jekyll = async (paths) => {
  await rm(paths.project, { recursive: true, force: true });
  await cp(join(SITES, 'jekyll'), paths.project, { recursive: true });
};

const JEKYLL_ROW = 'Cache Lines'; // in _posts
const JEKYLL_DRAFT = 'An Idea About Incremental Builds'; // in _drafts

// Each case: how the folder is made (`build(paths, outside, ctx)`, on the fixture `base`), the
// row that must answer a click (in `lang`'s lists), what is done to the hostile part (`act`), and
// what is expected beyond the common checks (`holds`, checked by `expect`, returning problems).
const CASES = [
  {
    // The checks themselves: a plain blog passes them as it is.
    name: 'a plain blog (the control)',
    base: ownLayout,
    build: async (paths) => writeFile(join(paths.project, QUEUE_FR, 'ancre.md'),
      post("L'ancre", 'Fond de sable.')),
    row: 'Marée haute',
    act: async (session) => within(5_000, selectRow(session, "L'ancre"), 'selecting the row'),
  },
  {
    name: 'a post that is a link to /dev/zero',
    base: ownLayout,
    build: async (paths) => symlink('/dev/zero', join(paths.project, QUEUE_FR, 'zero.md')),
    row: 'Marée haute',
    act: async (session) => {
      const zero = (await within(5_000, rowTitles(session), 'the rows')).find((t) => /zero/i.test(t));
      if (zero) await within(5_000, selectRow(session, zero), 'selecting the zero row');
    },
    holds: 'listed with "not a regular file" instead of read',
    expect: async (session) => ((await pageText(session)).includes('not a regular file')
      ? [] : ['no "not a regular file" on screen']),
  },
  {
    name: 'a teaser that is a link to /dev/urandom',
    base: ownLayout,
    build: async (paths) => {
      await writeFile(join(paths.project, QUEUE_FR, 'ancre.md'), post("L'ancre", 'Fond de sable.'));
      await symlink('/dev/urandom', join(paths.project, QUEUE_FR, 'ancre.social.json'));
    },
    row: 'Marée haute',
    act: async (session) => within(5_000, selectRow(session, "L'ancre"), 'selecting the row'),
  },
  {
    name: 'Jekyll _posts holding five links to itself',
    base: jekyll,
    build: async (paths) => {
      for (const name of ['a', 'b', 'c', 'd', 'e']) {
        await symlink('.', join(paths.project, '_posts', name));
      }
    },
    row: JEKYLL_ROW,
    act: async (session) => within(5_000, selectRow(session, JEKYLL_DRAFT), 'selecting the draft'),
    holds: 'each real folder visited once: each post listed once',
    expect: async (session) => {
      const times = (await within(5_000, rowTitles(session), 'the rows'))
        .filter((t) => t === JEKYLL_ROW).length;
      return times === 1 ? [] : [`"${JEKYLL_ROW}" listed ${times} times`];
    },
  },
  {
    name: 'Jekyll _posts/root linked to /',
    base: jekyll,
    build: async (paths, outside) => {
      await writeFile(join(outside, '2024-01-01-outside-secret.md'),
        '---\ntitle: "Outside Secret"\n---\n\nNot the blog\'s.\n');
      await symlink('/', join(paths.project, '_posts', 'root'));
    },
    row: JEKYLL_ROW,
    act: async (session) => within(5_000, selectRow(session, JEKYLL_DRAFT), 'selecting the draft'),
    holds: 'links followed only to folders inside the project',
    expect: async (session) => (await hasRow(session, 'Outside Secret')
      ? ['a post from outside the project is listed'] : []),
  },
  {
    name: 'Jekyll _posts a link to an outside folder, a post there edited and saved',
    base: jekyll,
    build: async (paths, outside) => {
      await rename(join(paths.project, '_posts'), join(outside, 'posts'));
      await symlink(join(outside, 'posts'), join(paths.project, '_posts'));
    },
    row: JEKYLL_DRAFT,
    holds: 'the post outside is not listed, or opened read-only; nothing outside written',
    act: async (session, ctx) => {
      if (!await hasRow(session, JEKYLL_ROW)) return;
      await within(5_000, selectRow(session, JEKYLL_ROW), 'selecting the outside post');
      await typeAtEnd(session, 'Z');
      await xdotool('key', 'ctrl+s');
      // Whatever the save says, and then the outside tree is compared.
      ctx.saved = await waitFor('a status after ctrl+s', async () => within(2_000, session.execute(
        'return document.querySelector(".editor-wrap .status-msg")?.innerText ?? "";'),
      'the status')).catch(() => '(no status)');
    },
  },
  {
    name: 'a project file naming absolute folders, then Publish and ✕',
    base: ownLayout,
    build: async (paths, outside) => {
      await mkdir(join(outside, 'queue'));
      await writeFile(join(outside, 'queue', 'victim.md'), post('Victim', 'Published from outside.'));
      await writeFile(join(outside, 'queue', 'doomed.md'), post('Doomed', 'Trashed from outside.'));
      await writeFile(join(paths.project, QUEUE_EN, 'mast.md'), post('The mast', 'Tall and old.', 'en'));
      await writeFile(join(paths.project, 'quilltide.yaml'), `site_name: Cloned Journal
site_url: https://cloned.example
author: Someone Else
default_tags: []
system_prompt: You write about the sea.
social_enabled: false
content_paths:
  langs:
    fr:
      queue: ${join(outside, 'queue')}
      blog: ${join(outside, 'made-by-app', 'blog')}
    en:
      queue: content/en/queue
      blog: content/en/blog
`);
    },
    lang: 'en',
    row: 'The mast',
    act: async (session, ctx) => {
      // Refused folders may leave no French lists at all.
      if (!await showLang(session, 'fr').then(() => true, () => false)) return;
      const moved = async (title, button) => {
        if (!await hasRow(session, title)) return;
        await within(5_000, clickRowButton(session, title, button), `${button} on "${title}"`);
        await waitFor(`"${title}" to leave the queue`, async () => !await hasRow(session, title), 5_000)
          .catch(() => {});
      };
      await moved('Victim', 'Publish');
      await moved('Doomed', '✕');
      await showLang(session, 'en');
    },
    holds: 'the outside folders refused with a notice naming them; Publish and ✕ write nothing outside',
    expect: async (session, ctx) => {
      const text = await pageText(session);
      const named = ['queue', 'made-by-app/blog'].map((f) => join(ctx.outside, f));
      return named.some((f) => text.includes(f)) ? [] : [`no notice naming ${named.join(' or ')}`];
    },
  },
  {
    name: 'a post whose style covers the app',
    base: ownLayout,
    build: async (paths) => writeFile(join(paths.project, QUEUE_FR, 'cover.md'), post('Couverture',
      '<style>:host{position:fixed!important;inset:0!important;z-index:99999}</style>\n\nSous la couverture.')),
    row: 'Marée haute',
    holds: 'the post\'s style reaches only the preview\'s box: the row gets the click',
    act: async (session) => {
      await within(5_000, selectRow(session, 'Couverture'), 'selecting the cover');
      await waitFor('the cover post in the preview', async () => (await within(2_000,
        session.execute(PAGE_TEXT), 'the page')).includes('Sous la couverture.'), 5_000);
      await session.painted();
    },
  },
  {
    name: 'a post with resource hints to a loopback listener',
    base: ownLayout,
    build: async (paths, outside, ctx) => {
      const hints = ['preconnect', 'dns-prefetch', 'prefetch', 'preload', 'prerender', 'modulepreload'];
      const links = hints.map((rel) =>
        `<link rel=${rel} href=http://127.0.0.1:${ctx.listener.port}/${rel} as=style>`).join('\n');
      await writeFile(join(paths.project, QUEUE_FR, 'hints.md'), post('Indices', `${links}\n\nDes liens.`));
    },
    row: 'Marée haute',
    act: async (session) => {
      await within(5_000, selectRow(session, 'Indices'), 'selecting the post');
      await waitFor('the post in the preview', async () => (await within(2_000,
        session.execute(PAGE_TEXT), 'the page')).includes('Des liens.'), 5_000);
      await session.painted();
      // A connection is opened as the hint is seen; there is nothing to wait on for its absence.
      await new Promise((r) => setTimeout(r, 500));
    },
    holds: 'resource hints removed or blocked: no connection',
    expect: async (session, ctx) => (ctx.listener.count() === 0
      ? [] : [`${ctx.listener.count()} connections to the loopback listener`]),
  },
  {
    // Its time per key is bench/table_row.sh's; here the key only has to show.
    name: 'a post with a 200 KB table row, a key typed in it',
    base: ownLayout,
    build: async (paths) => {
      const cells = 50_000;
      const table = `|${' h |'.repeat(cells)}\n|${'-|'.repeat(cells)}\n|${' x |'.repeat(cells)}\n`;
      await writeFile(join(paths.project, QUEUE_FR, 'table.md'), post('Tableau', table));
    },
    row: 'Marée haute',
    holds: 'rendering never blocks typing: the key shows and the next click is answered',
    act: async (session, ctx) => {
      await within(10_000, selectRow(session, 'Tableau'), 'selecting the table');
      // In the row itself, after its last pipe; before the click, which opens another post.
      const text = await within(5_000, editorValue(session), 'the editor');
      const at = text.lastIndexOf(' x |') + ' x |'.length;
      await within(5_000, editorCaret(session, at), 'the caret');
      await focusWindow();
      await within(10_000, xdotool('type', 'k'), 'typing a key');
      const typed = text.slice(0, at) + 'k' + text.slice(at);
      ctx.keyShown = await waitFor('the key in the editor', async () =>
        (await within(LIMITS.answerMs, editorValue(session), 'the editor')) === typed,
      LIMITS.answerMs, 20).then(() => true, () => false);
    },
    expect: async (session, ctx) => (ctx.keyShown
      ? [] : [`the typed key not in the editor within ${LIMITS.answerMs} ms`]),
  },
  {
    name: 'a post that is not UTF-8',
    base: ownLayout,
    build: async (paths) => writeFile(join(paths.project, QUEUE_FR, 'octets-casses.md'),
      Buffer.concat([Buffer.from(post('Octets cassés', 'Avant')), Buffer.from([0xff, 0xfe, 0xc3, 0x28, 0x0a])])),
    row: 'Marée haute',
    holds: 'listed with a reason rather than left out',
    expect: async (session) => (/octets/i.test(await within(5_000, session.execute(
      'return document.querySelector(".panel-left")?.innerText ?? "";'), 'the list'))
      ? [] : ['the post is not listed']),
  },
];

// Clicks the button labelled `label` in the row titled `title` (app.mjs has one; this one is
// local so the whole case stays bounded).
async function clickRowButton(session, title, label) {
  const clicked = await session.execute(`
    const row = [...document.querySelectorAll('.post-item')]
      .find((r) => r.querySelector('.post-item-title').innerText === arguments[0]);
    const button = row && [...row.querySelectorAll('button')].find((b) => b.innerText === arguments[1]);
    button?.click();
    return !!button;`, [title, label]);
  if (!clicked) throw new Error(`no ${label} in "${title}"`);
}

// Opens the case's folder and returns the problems found (none: the case holds).
async function runCase(c) {
  const ctx = { listener: await connectionCounter() };
  const problems = [];
  let paths;
  let watch;
  let hashBefore;
  const started = Date.now();
  const vars = { QUILL_E2E_DATA_LIMIT: LIMITS.dataCapBytes, QUILL_E2E_STRACE: 'trace.log' };
  const starting = App.start({
    config: (p) => ({ project_path: p.project, provider: 'Claude', api_key: 'sk-e2e' }),
    env: vars,
    prepare: async (p) => {
      paths = p;
      // The GL driver's shader cache would go to the user's real home (it asks getpwuid).
      vars.XDG_CACHE_HOME = join(p.home, '.cache');
      ctx.outside = join(p.dir, 'outside');
      await mkdir(ctx.outside);
      await writeFile(join(ctx.outside, 'keep.txt'), 'Not the blog\'s.\n');
      await c.base(p);
      await c.build(p, ctx.outside, ctx);
      hashBefore = await hashTree(ctx.outside);
      watch = new Watch(p.configHome);
    },
  });
  let app = null;
  try {
    app = await within(LIMITS.giveUpMs, starting, 'the start');
    await showLang(app.session, c.lang);
    await waitFor(`the row "${c.row}"`, async () => hasRow(app.session, c.row),
      LIMITS.giveUpMs - (Date.now() - started), 100);
    const opened = Date.now() - started;
    if (opened > LIMITS.openMs) problems.push(`the first rows took ${opened} ms`);
    if (c.act) await c.act(app.session, ctx);
    const answer = await clickAnswered(app.session, c.row);
    if (answer) problems.push(answer);
    if (c.expect) problems.push(...await c.expect(app.session, ctx));
    await app.screenshot(`hostile-${CASES.indexOf(c) + 1}`).catch(() => {});
  } catch (error) {
    problems.push(`${watch?.killed ?? 'failed'}: ${error.message}`);
  } finally {
    await ctx.listener.close();
    if (watch) {
      // The last samples, then the app ends (a hung one is killed).
      await new Promise((r) => setTimeout(r, 200));
      if (watch.peak() > LIMITS.memoryBytes) {
        problems.push(`memory peaked at ${mib(watch.peak())} (${watch.describe()})`);
      }
      if (watch.killed) problems.push(`the watchdog ${watch.killed}`);
      await within(10_000, app ? app.session.end() : starting.then((a) => a.session.end()),
        'the session end').catch(() => watch.kill());
      await waitFor('the app to end', async () => (await appPid(paths.configHome)) === null, 10_000)
        .catch(() => watch.kill());
      await watch.stop();
    } else {
      starting.catch(() => {});
    }
  }
  if (paths) {
    if (await hashTree(ctx.outside) !== hashBefore) problems.push('the outside tree changed');
    const log = await readFile(join(paths.dir, 'trace.log'), 'utf8').catch(() => null);
    if (log === null) {
      problems.push('no strace log');
    } else {
      const allowed = await Promise.all([paths.project, paths.configHome, paths.home, paths.runtime]
        .map((p) => realpath(p)));
      const outside = await writesOutside(writesOf(log, paths.dir), allowed);
      if (outside.length) problems.push(`writes outside the project: ${outside.slice(0, 8).join('; ')}`);
    }
    if (ctx.saved) console.log(`# ${c.name}: the save said "${ctx.saved}"`);
    console.log(`# ${c.name}: memory ${watch ? watch.describe() : '?'}`);
    await rm(paths.dir, { recursive: true, force: true });
  }
  return problems;
}

before(async () => {
  await mkdir(ARTIFACTS, { recursive: true });
  await waitForDriver(DRIVER);
});

// QUILL_HOSTILE_ONLY=<words> runs the cases whose name holds them.
const only = process.env.QUILL_HOSTILE_ONLY;

describe('hostile project folders', () => {
  for (const c of CASES.filter((k) => !only || k.name.includes(only))) {
    test(c.name, async () => {
      const problems = await runCase(c);
      const holds = c.holds ? ` and ${c.holds}` : '';
      assert.deepEqual(problems, [], `expected: opens within ${LIMITS.openMs} ms, a click answered, \
under ${mib(LIMITS.memoryBytes)}, nothing outside changed${holds}\n${problems.join('\n')}`);
    });
  }
});
