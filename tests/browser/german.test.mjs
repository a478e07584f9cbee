// The German locale: every text of the page comes from the panel's INIT and
// the preference documents, so the whole page speaks German.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { launchBrowser, openPanel, rowState, screen, shot, startHost, step } from './harness.mjs';

let browser;
let host;
const problems = [];

before(async () => {
  browser = await launchBrowser();
  host = await startHost('german', ['--locale', 'de_DE']);
});
after(async () => {
  await browser?.close();
  await host?.stop();
});

test('the panel in German', { timeout: 60000 }, async () => {
  const context = await browser.newContext({ viewport: { width: 1280, height: 860 }, locale: 'de-DE' });
  const page = await openPanel(context, host, problems);
  await screen(page, 'WelcomeScreen');
  assert.equal(await page.locator('#tab-title').textContent(), 'Schriften');
  await page.getByRole('button', { name: 'Schriften von GlyphOn durchsuchen', exact: true }).waitFor();
  assert.equal(await page.locator('.hero-text').textContent(), 'Schriften von GlyphOn');

  for (const line of ['vesker-launched', 'sign-in', 'user-context panel-enabled=true default-sync=ON'])
    assert.equal((await step(page, line)).ok, true, line);
  await screen(page, 'SyncedScreen');
  await rowState(page, 'Halden Grotesk', 'activated');
  await page.getByRole('button', { name: 'Schriften verwalten', exact: true }).waitFor();
  assert.equal(await page.locator('#rows > li.row[data-family="Halden Grotesk"] .row-status').textContent(), 'synchronisiert');
  await shot(page, 'german-synced');

  await page.getByRole('button', { name: 'Preferences…' }).click();
  const prefs = page.getByRole('dialog', { name: 'Preferences' });
  await prefs.locator('#prefs-tab', { hasText: 'Schriften' }).waitFor();
  await prefs.getByRole('switch').waitFor();
  await shot(page, 'german-preferences');
  assert.deepEqual(problems, []);
  await context.close();
});
