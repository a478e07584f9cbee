// SPDX-License-Identifier: MIT
// The German locale: every text of the page comes from the panel's INIT and
// the preference documents, so the whole page speaks German. A scenario file
// sets the scene first (the agent runs, the user is signed in).

import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { liveSession, message, openPanel, rowState, screen, shot, step } from './harness.mjs';

const live = liveSession('german', () => {
  const scene = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'fontspanel-scene-')), 'scene.scn');
  fs.writeFileSync(scene, 'vesker-launched\nsign-in user=anna@example.test\n');
  return ['--locale', 'de_DE', scene];
});

test('the panel in German', { timeout: 60000 }, async () => {
  const { browser, host, problems } = live;
  const context = await browser.newContext({ viewport: { width: 1280, height: 860 }, locale: 'de-DE' });
  const page = await openPanel(context, host, problems);
  await screen(page, 'WelcomeScreen');
  assert.equal(await page.locator('#tab-title').textContent(), 'Schriften');
  await page.getByRole('button', { name: 'Schriften von GlyphOn durchsuchen', exact: true }).waitFor();
  assert.equal(await page.locator('.hero-text').textContent(), 'Schriften von GlyphOn');
  // The panel speaks the container's language; the stage around it stays English.
  await page.locator('#panel[lang="de-DE"]').waitFor();
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');

  // The scene's steps ran before the page opened; the inspector has them.
  await message(page, 'SignInComplete', 'anna@example.test');
  await page.waitForFunction(() => window.livePage.inspector.entries.some((e) => e.event.kind === 'step' && e.line.includes('scene.scn:2  sign-in')));

  assert.equal((await step(page, 'user-context panel-enabled=true default-sync=ON')).ok, true);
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
  await prefs.getByRole('button', { name: 'Close' }).click();

  // Disabled for the user: the next screen the panel sends is the mask, with both of its texts.
  assert.equal((await step(page, 'user-context panel-enabled=false')).ok, true);
  await page.getByRole('button', { name: 'Show panel' }).click();
  await screen(page, 'DisabledScreen');
  assert.equal(await page.locator('.mask-title').textContent(), 'Sie haben keinen Zugriff auf GlyphOn-Schriften');
  assert.match(await page.locator('.disabled-screen .info').textContent(), /Kontoadministrator hat den Zugriff/);
  await page.getByRole('button', { name: 'Weitere Informationen' }).click();
  await page.waitForFunction(() => /d\/cc33252ec5/.test(document.querySelector('#opened-url').textContent));
  await shot(page, 'german-disabled');
  assert.deepEqual(problems, []);
  await context.close();
});
