// SPDX-License-Identifier: MIT
// Real fonts: with a folder of font files as the agent's library, the page
// draws each family's name in the family's own face, loaded from the
// container. Told by the face's metrics: the name's rendered width against
// the same text in the page's own font. The fonts are the fixture of the
// font-folder tests (Debian's fonts-dejavu-core); the agent activates them
// for a fontconfig of this test's own.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { liveSession, openPanel, rowState, screen, shot, step } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

const live = liveSession('faces', () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'fontspanel-faces-'));
  const library = path.join(root, 'library');
  fs.mkdirSync(library);
  const list = fs.readFileSync(path.join(here, '..', 'e2e', 'font_fixture.txt'), 'utf8');
  for (const file of list.split('\n').filter((l) => l && !l.startsWith('#')))
    fs.copyFileSync(file, path.join(library, path.basename(file)));
  fs.mkdirSync(path.join(root, 'data', 'fonts'), { recursive: true });
  fs.writeFileSync(path.join(root, 'fonts.conf'), `<?xml version="1.0"?>\n<fontconfig><reset-dirs/>` +
    `<dir>${path.join(root, 'data', 'fonts')}</dir><cachedir>${path.join(root, 'cache')}</cachedir></fontconfig>\n`);
  // The browser has started already with the machine's own fonts; only the host gets these.
  process.env.FONTCONFIG_FILE = path.join(root, 'fonts.conf');
  process.env.XDG_DATA_HOME = path.join(root, 'data');
  process.env.XDG_CACHE_HOME = path.join(root, 'cache');
  const scene = path.join(root, 'scene.scn');
  fs.writeFileSync(scene, 'vesker-launched\nsign-in\n');
  return ['--font-folder', library, scene];
});

test('each family is drawn in its own face', { timeout: 60000 }, async () => {
  const { browser, host, problems } = live;
  const context = await browser.newContext({ viewport: { width: 1280, height: 860 } });
  const page = await openPanel(context, host, problems);
  assert.equal((await step(page, 'user-context panel-enabled=true default-sync=ON')).ok, true);
  for (const family of ['DejaVu Sans Mono', 'DejaVu Serif'])
    assert.equal((await step(page, `agent add-family "${family}"`)).ok, true);
  assert.equal((await step(page, 'agent progress')).ok, true);
  await screen(page, 'SyncedScreen');
  await rowState(page, 'DejaVu Sans Mono', 'activated');
  await rowState(page, 'DejaVu Serif', 'activated');
  const mono = page.getByRole('button', { name: 'DejaVu Sans Mono', exact: true });
  await page.locator('.family-name[data-face="dejavusansmono"]').waitFor();

  // A monospaced face gives "iiiiiiii" the width of "MMMMMMMM"; the page's own
  // font does not. Both are measured as the row's name is drawn, and again
  // with the row's font family set back to the page's own.
  const measured = await mono.evaluate((button) => {
    const width = (text, family) => {
      const probe = document.createElement('span');
      probe.textContent = text;
      probe.style.font = getComputedStyle(button).font;
      if (family) probe.style.fontFamily = family;
      probe.style.position = 'absolute';
      probe.style.whiteSpace = 'pre';
      button.parentNode.append(probe);
      const w = probe.getBoundingClientRect().width;
      probe.remove();
      return w;
    };
    const fallback = getComputedStyle(button.parentNode).fontFamily;
    return { own: width('iiiiiiii') / width('MMMMMMMM'), fallback: width('iiiiiiii', fallback) / width('MMMMMMMM', fallback),
      fallbackFont: fallback, font: getComputedStyle(button).fontFamily };
  });
  assert.ok(Math.abs(measured.own - 1) < 0.02, `in ${measured.font}: i/M width ratio ${measured.own}`);
  assert.ok(measured.fallback < 0.8, `in the page's own ${measured.fallbackFont}: i/M width ratio ${measured.fallback}`);
  await shot(page, 'faces-synced');

  // Only the faces of rows shown were fetched: DejaVu Sans, in the library but not added, was not.
  await page.locator('.family-name[data-face="dejavuserif"]').waitFor();
  const fetched = await page.evaluate(() => performance.getEntriesByType('resource')
    .map((e) => new URL(e.name).pathname).filter((p) => p.startsWith('/agent/fonts/')).sort());
  assert.deepEqual(fetched, ['/agent/fonts/dejavusansmono', '/agent/fonts/dejavuserif']);

  // The files: only the agent's, only with the token, cached for long.
  const answers = await page.evaluate(async () => {
    const font = await fetch('/agent/fonts/dejavusansmono');
    const other = await fetch('/agent/fonts/no-such-face');
    return { status: font.status, type: font.headers.get('content-type'), cache: font.headers.get('cache-control'),
      size: (await font.arrayBuffer()).byteLength, other: other.status,
      csp: (await fetch('/ui/panel/fonts/')).headers.get('content-security-policy') };
  });
  assert.equal(answers.status, 200);
  assert.equal(answers.type, 'font/ttf');
  assert.match(answers.cache, /max-age=31536000/);
  assert.ok(answers.size > 100000);
  assert.equal(answers.other, 404);
  assert.match(answers.csp, /font-src 'self'/);
  assert.equal((await fetch(`${host.origin}/agent/fonts/dejavusansmono`)).status, 403);
  assert.deepEqual(problems, []);
  await context.close();
});
