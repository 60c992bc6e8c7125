// A small W3C WebDriver client over fetch, enough for the window tests.
import { writeFile } from 'node:fs/promises';

export const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const REQUEST_TIMEOUT_MS = 60_000;

async function call(base, method, path, body) {
  const response = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { 'content-type': 'application/json; charset=utf-8' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(REQUEST_TIMEOUT_MS),
  });
  const text = await response.text();
  let payload;
  try {
    payload = JSON.parse(text);
  } catch {
    throw new Error(`${method} ${path}: HTTP ${response.status}: ${text.slice(0, 200)}`);
  }
  if (!response.ok || payload.value?.error) {
    const { error, message } = payload.value ?? {};
    throw new Error(`${method} ${path}: ${error ?? response.status}: ${message ?? ''}`);
  }
  return payload.value;
}

// Polls `probe` until it returns something truthy (which is returned) or the time is up.
export async function waitFor(what, probe, timeoutMs = 15_000, intervalMs = 100) {
  const deadline = Date.now() + timeoutMs;
  let lastError;
  for (;;) {
    try {
      const value = await probe();
      if (value) return value;
    } catch (error) {
      lastError = error;
    }
    if (Date.now() > deadline) {
      const cause = lastError ? ` (last error: ${lastError.message})` : '';
      throw new Error(`timed out waiting for ${what}${cause}`);
    }
    await new Promise((resolve) => setTimeout(resolve, intervalMs));
  }
}

export async function waitForDriver(base, timeoutMs = 15_000) {
  await waitFor('WebKitWebDriver', async () => (await call(base, 'GET', '/status')).ready, timeoutMs);
}

export class Session {
  static async start(base, binary, args) {
    const value = await call(base, 'POST', '/session', {
      capabilities: {
        alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } },
      },
    });
    return new Session(base, value.sessionId);
  }

  constructor(base, id) {
    this.base = base;
    this.path = `/session/${id}`;
  }

  call(method, path, body) {
    return call(this.base, method, this.path + path, body);
  }

  async end() {
    await this.call('DELETE', '');
  }

  // The element for a CSS selector, or null.
  async find(selector) {
    const found = await this.call('POST', '/elements', { using: 'css selector', value: selector });
    return found.length ? found[0][ELEMENT] : null;
  }

  async findAll(selector) {
    const found = await this.call('POST', '/elements', { using: 'css selector', value: selector });
    return found.map((e) => e[ELEMENT]);
  }

  async waitForElement(selector, timeoutMs) {
    return waitFor(`element ${selector}`, () => this.find(selector), timeoutMs);
  }

  // The rendered text (innerText) of the first match. WebDriver's own element text comes out
  // empty for an ellipsised flex item, so the page is asked directly.
  async text(selector) {
    await this.waitForElement(selector);
    return this.execute('return document.querySelector(arguments[0]).innerText;', [selector]);
  }

  async click(selector) {
    const element = await this.waitForElement(selector);
    await this.call('POST', `/element/${element}/click`, {});
  }

  // Types `text` into the first match through WebDriver's element keys.
  async type(selector, text) {
    const element = await this.waitForElement(selector);
    await this.call('POST', `/element/${element}/value`, { text });
  }

  // Runs `script` (a function body) in the page; `args` become `arguments`.
  execute(script, args = []) {
    return this.call('POST', '/execute/sync', { script, args });
  }

  // A left click at (x, y) of the viewport, wherever elements lie (an element click aims at the
  // element's centre, which another element may cover).
  async clickAt(x, y) {
    await this.call('POST', '/actions', {
      actions: [{
        type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
        actions: [
          { type: 'pointerMove', origin: 'viewport', x, y },
          { type: 'pointerDown', button: 0 },
          { type: 'pointerUp', button: 0 },
        ],
      }],
    });
  }

  windowRect() {
    return this.call('GET', '/window/rect');
  }

  setWindowRect(rect) {
    return this.call('POST', '/window/rect', rect);
  }

  // Resolves after the page has painted what it holds now.
  async painted() {
    await this.call('POST', '/execute/async', {
      script: 'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(done));',
      args: [],
    });
  }

  // Where WebKit paints without compositing (no GPU, as under Xvfb), it takes a screenshot after
  // its next paint, which an idle page never makes: an invisible pixel comes and goes until the
  // picture is taken.
  async screenshot(file) {
    await this.painted();
    await this.execute(`
      const tick = document.createElement('div');
      tick.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none';
      window.__quillShotTick = setInterval(() => {
        if (tick.isConnected) tick.remove();
        else document.documentElement.append(tick);
      }, 16);`);
    try {
      const png = await this.call('GET', '/screenshot');
      await writeFile(file, Buffer.from(png, 'base64'));
    } finally {
      await this.execute('clearInterval(window.__quillShotTick);');
    }
  }
}
