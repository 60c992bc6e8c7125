// A provider that cannot be reached: the status line keeps the fixed message and says why.
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import { createServer } from 'node:net';
import { before, describe, test } from 'node:test';

import { ARTIFACTS, DRIVER, withApp } from './app.mjs';
import { waitFor, waitForDriver } from './webdriver.mjs';

before(async () => {
  await mkdir(ARTIFACTS, { recursive: true });
  await waitForDriver(DRIVER);
});

// A loopback port that was just free: nothing listens there any more.
async function closedPort() {
  const server = createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

describe('connection failures', () => {
  test('a refused connection is named in the status line', async () => {
    const port = await closedPort();
    const options = {
      config: (paths) => ({ project_path: paths.project, provider: 'Claude', api_key: 'sk-e2e' }),
      env: { ANTHROPIC_BASE_URL: `http://127.0.0.1:${port}` },
    };
    await withApp(options, async (app, session) => {
      await session.type('.form input', 'Le phare');
      await session.type('.form textarea', 'Un gardien raconte');
      await waitFor('the generate button to enable', async () => !(await session.execute(
        'return document.querySelector(".btn-generate").disabled;')));
      await session.click('.btn-generate');
      const expected = 'Error: Claude request failed: connection refused by 127.0.0.1';
      await waitFor(`"${expected}"`, async () =>
        (await session.text('.status-msg')) === expected, 20_000);
      await app.screenshot('connection-refused');
    });
  });
});
