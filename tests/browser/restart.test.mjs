// SPDX-License-Identifier: MIT
// A dead server says so: killed, the page disables every control and says the
// container has shut down; started again on the same address (with a new
// token), the page says so and names the address to open.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { DESKTOP, enabledControls, launchBrowser, openPanel, rowState, shot, startHost, step } from './harness.mjs';

test('a killed and restarted container', { timeout: 60000 }, async () => {
  const browser = await launchBrowser();
  const host = await startHost('restart');
  let again = null;
  const problems = [];
  try {
    const context = await browser.newContext({ viewport: DESKTOP });
    const page = await openPanel(context, host, problems);
    for (const line of ['vesker-launched', 'sign-in', 'user-context panel-enabled=true default-sync=ON'])
      assert.equal((await step(page, line)).ok, true, line);
    await rowState(page, 'Halden Grotesk', 'activated');
    assert.ok((await enabledControls(page)).length > 20);

    host.process.kill('SIGKILL');
    await host.exited;
    const status = page.locator('#connection');
    await page.locator('#connection[data-state="ended"]').waitFor();
    assert.equal(await status.textContent(), 'The container has shut down.');
    assert.deepEqual(await enabledControls(page), []);
    // A press on a disabled control does nothing, and says nothing failed.
    await page.getByRole('button', { name: 'Halden Grotesk' }).click({ force: true });
    assert.equal(await status.textContent(), 'The container has shut down.');
    await shot(page, 'container-down');

    again = await startHost('restart-again', [], host.port);
    assert.notEqual(again.token, host.token);
    await page.locator('#connection[data-state="restarted"]').waitFor();
    assert.equal(await status.textContent(),
      `The container restarted: open the new address (http://127.0.0.1:${host.port}/?token=… as it printed).`);
    assert.deepEqual(await enabledControls(page), []);
    await shot(page, 'container-restarted');
    assert.deepEqual(problems, []);
    await context.close();
  } finally {
    await browser.close();
    await again?.stop();
    await host.stop();
  }
});
