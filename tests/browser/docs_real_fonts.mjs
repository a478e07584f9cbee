// SPDX-License-Identifier: MIT
// Makes the README's picture of the live page on the machine's own fonts:
// node docs_real_fonts.mjs (with FONTSPANEL_HOST_EXE set, as for the tests).
// The agent's library is /usr/share/fonts; its activations go to a temporary
// user data folder, so the machine's fonts are left as they were. Writes
// docs/live-real-fonts.png.

import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser, openPanel, screen, startHost, step } from './harness.mjs';

const docs = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..', 'docs');
const families = process.argv.slice(2).length ? process.argv.slice(2)
  : ['DejaVu Serif', 'Liberation Sans', 'Noto Serif Display', 'URW Bookman', 'Nimbus Mono PS',
    'Noto Sans CJK JP', 'Z003'];
const browser = await launchBrowser();
const data = fs.mkdtempSync(path.join(os.tmpdir(), 'fontspanel-docs-fonts-'));
process.env.XDG_DATA_HOME = path.join(data, 'data');
process.env.XDG_CACHE_HOME = path.join(data, 'cache');
const host = await startHost('docs-real-fonts', ['--font-folder', '/usr/share/fonts']);
const problems = [];
try {
  const context = await browser.newContext({ viewport: { width: 1240, height: 760 } });
  const page = await openPanel(context, host, problems);
  for (const line of ['vesker-launched', 'sign-in', 'user-context panel-enabled=true default-sync=ON',
    ...families.map((f) => `agent add-family "${f}"`), 'agent progress']) await step(page, line);
  await screen(page, 'SyncedScreen');
  await page.waitForFunction((n) => document.querySelectorAll('#rows .family-name[data-face]').length >= n,
    families.length, { timeout: 30000 });
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.screenshot({ path: path.join(docs, 'live-real-fonts.png') });
  if (problems.length) throw new Error(problems.join('\n'));
} finally {
  await browser.close();
  await host.stop();
  fs.rmSync(data, { recursive: true, force: true });
}
