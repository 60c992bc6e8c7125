// Times the app from process start to its first painted main layout, beside the floor (a minimal
// WebKitGTK window showing the same page as static HTML), and prints both medians and the ratio,
// for two projects: the small fixture, and the fixture with a big blog added (1,000 posts over fr
// and en, queued and published). Started by bench/cold_start.sh, which provides the display and
// the paths.
import { spawn } from 'node:child_process';
import { cp, mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { Session, waitForDriver } from '../tests/e2e/webdriver.mjs';
import { writeBlog } from './sample_blog.mjs';

const APP = process.env.QUILL_BENCH_APP;
const FLOOR = process.env.QUILL_BENCH_FLOOR;
const FIXTURE = process.env.QUILL_BENCH_FIXTURE;
const LAUNCH = process.env.QUILL_BENCH_LAUNCH;
const RUNS = Number(process.env.QUILL_BENCH_RUNS ?? 9);
const BIG_BLOG_POSTS = 1000;
const CASES = [
  { name: 'small fixture', posts: 0, goal: 1.2 },
  { name: `fixture + ${BIG_BLOG_POSTS.toLocaleString('en')} blog posts`, posts: BIG_BLOG_POSTS,
    goal: 1.3 },
];
const MARK = /quill-first-paint (\d+)/;
const RUN_TIMEOUT_MS = 60_000;

const dir = await mkdtemp(join(tmpdir(), 'quill-cold-start-'));

function freePort() {
  return new Promise((resolve) => {
    import('node:net').then(({ createServer }) => {
      const server = createServer().listen(0, '127.0.0.1', () => {
        const { port } = server.address();
        server.close(() => resolve(port));
      });
    });
  });
}

// A case's folder: the fixture (plus `posts` blog posts) and a configuration that opens it.
async function prepare(caseDir, posts) {
  const configHome = join(caseDir, 'config');
  const project = join(caseDir, 'project');
  await cp(FIXTURE, project, { recursive: true });
  await writeBlog(project, posts);
  await mkdir(join(configHome, 'quilltide'), { recursive: true });
  await writeFile(join(configHome, 'quilltide', 'config.json'),
    JSON.stringify({ project_path: project, provider: 'DeepSeek', api_key: null }));
  await mkdir(join(caseDir, 'home'));
  return { configHome, home: join(caseDir, 'home') };
}

// The page as the app shows it at start, for the floor to load as a static file (without the
// runtime script, which the floor has no use for).
async function capturePage({ configHome, home }) {
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
    env: { ...process.env, QUILL_E2E_BINARY: APP },
    stdio: 'ignore',
    detached: true,
  });
  try {
    const base = `http://127.0.0.1:${port}`;
    await waitForDriver(base);
    const session = await Session.start(base, LAUNCH,
      [`XDG_CONFIG_HOME=${configHome}`, `HOME=${home}`]);
    try {
      await session.waitForElement('.layout .panels');
      await session.painted();
      const html = await session.execute('return document.documentElement.outerHTML;');
      return '<!DOCTYPE html>\n' + html.replace(/<script\b[^>]*>[\s\S]*?<\/script>/g, '');
    } finally {
      await session.end();
    }
  } finally {
    process.kill(-driver.pid, 'SIGTERM');
  }
}

// Milliseconds from spawning `command` to the mark it prints; the process is ended afterwards.
function timeOnce(command, args, env, cwd) {
  return new Promise((resolve, reject) => {
    const start = process.hrtime.bigint(); // CLOCK_MONOTONIC, like g_get_monotonic_time
    const child = spawn(command, args, { env, cwd, stdio: ['ignore', 'ignore', 'pipe'] });
    let output = '';
    let result;
    const timer = setTimeout(() => {
      result = new Error(`${command}: no first-paint mark within ${RUN_TIMEOUT_MS} ms`);
      child.kill('SIGKILL');
    }, RUN_TIMEOUT_MS);
    child.stderr.on('data', (chunk) => {
      output += chunk;
      const found = result === undefined && output.match(MARK);
      if (found) {
        result = Number(BigInt(found[1]) * 1000n - start) / 1e6;
        child.kill('SIGTERM');
      }
    });
    child.on('exit', () => {
      clearTimeout(timer);
      if (typeof result === 'number') resolve(result);
      else reject(result ?? new Error(`${command} ended before its mark:\n${output.slice(-2000)}`));
    });
  });
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

async function runCase({ name, posts, goal }, index) {
  const caseDir = join(dir, `case-${index}`);
  await mkdir(caseDir);
  const paths = await prepare(caseDir, posts);
  const page = join(caseDir, 'page.html');
  const html = await capturePage(paths);
  await writeFile(page, html);
  console.log(`\n== ${name}: first main layout ${html.length} bytes of HTML`);

  const appEnv = {
    ...process.env,
    XDG_CONFIG_HOME: paths.configHome,
    HOME: paths.home,
    QUILL_REPORT_FIRST_PAINT: '1',
  };
  const app = () => timeOnce(APP, [], appEnv, caseDir);
  const floor = () => timeOnce(FLOOR, [page], { ...process.env, HOME: paths.home }, caseDir);
  // One discarded run each, so both start with the same warm file cache.
  await app();
  await floor();
  const times = { app: [], floor: [] };
  for (let i = 0; i < RUNS; i++) {
    times.app.push(await app());
    times.floor.push(await floor());
  }
  const fmt = (list) => list.map((t) => t.toFixed(0)).join(' ');
  console.log(`app   runs (ms): ${fmt(times.app)}`);
  console.log(`floor runs (ms): ${fmt(times.floor)}`);
  const appMedian = median(times.app);
  const floorMedian = median(times.floor);
  const ratio = appMedian / floorMedian;
  console.log(`app median:   ${appMedian.toFixed(0)} ms to the first painted main layout`);
  console.log(`floor median: ${floorMedian.toFixed(0)} ms (minimal WebKitGTK window, same page)`);
  console.log(`ratio: ${ratio.toFixed(2)}x (goal: within ${goal}x the bare WebKitGTK window, ` +
    `${ratio <= goal ? 'met' : 'missed'})`);
}

try {
  for (const [index, benchCase] of CASES.entries()) await runCase(benchCase, index);
} finally {
  await rm(dir, { recursive: true, force: true });
}
