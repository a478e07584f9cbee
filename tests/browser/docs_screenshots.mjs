// SPDX-License-Identifier: MIT
// Makes the README's pictures of the live page: node docs_screenshots.mjs
// (with FONTSPANEL_HOST_EXE set, as for the tests). Writes docs/live-*.png:
// the synced screen at a desktop's size and at a phone's, the preferences
// tab, the error dialog.

import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { PHONE, launchBrowser, openPanel, rowState, screen, settled, startHost, step } from './harness.mjs';

const docs = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..', 'docs');
const browser = await launchBrowser();
const host = await startHost('docs');
const problems = [];
try {
  const context = await browser.newContext({ viewport: { width: 1240, height: 760 } });
  const page = await openPanel(context, host, problems);
  await screen(page, 'WelcomeScreen');

  for (const line of ['vesker-launched', 'sign-in', 'user-context panel-enabled=true default-sync=ON',
    'agent add-family "Marlow Serif"', 'agent add-family "Quill & Ink Script"', 'agent progress 7']) await step(page, line);
  await rowState(page, 'Marlow Serif', 'downloadFailed');
  await rowState(page, 'Quill & Ink Script', 'downloading');
  await page.locator('#messages [role="option"][data-name="UPDATE_SYNCED_SCREEN"]').last().click();
  await page.evaluate(() => window.scrollTo(0, 0));
  await settled(page);
  await page.screenshot({ path: path.join(docs, 'live-session.png') });

  await page.setViewportSize(PHONE);
  await page.locator('#payload-close').click();
  await page.evaluate(() => window.scrollTo(0, 0));
  await settled(page);
  await page.screenshot({ path: path.join(docs, 'live-phone.png') });
  await page.setViewportSize({ width: 1240, height: 760 });

  await page.getByRole('button', { name: 'Preferences…' }).click();
  await page.getByRole('dialog', { name: 'Preferences' }).getByRole('switch').waitFor();
  await settled(page);
  await page.screenshot({ path: path.join(docs, 'live-preferences.png'), clip: { x: 0, y: 0, width: 1240, height: 640 } });
  await page.keyboard.press('Escape');

  await step(page, 'agent progress');
  await rowState(page, 'Quill & Ink Script', 'conflict');
  await step(page, 'click handleLearnMoreLinkClick family="Marlow Serif"');
  await page.getByRole('dialog').waitFor();
  await page.evaluate(() => window.scrollTo(0, 0));
  await settled(page);
  await page.screenshot({ path: path.join(docs, 'live-error-dialog.png'), clip: { x: 0, y: 0, width: 880, height: 600 } });
  if (problems.length) throw new Error(problems.join('\n'));
} finally {
  await browser.close();
  await host.stop();
}
