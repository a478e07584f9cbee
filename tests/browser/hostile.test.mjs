// SPDX-License-Identifier: MIT
// Family and font names that are markup: the page shows their characters and
// runs nothing, in the rows, the font lists, the error dialog and the address
// the container would open.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { checkCsp, liveSession, openPanel, rowReadersAgree, rowState, screen, shot, step } from './harness.mjs';

const IMG = '<img src=x onerror=alert(1)>';
const ENTITIES = 'Tom &amp; Jerry &lt;b&gt;';
const BOLD = '<b onmouseover=alert(2)>Bold</b>';
const SVG = '"><svg onload=alert(3)>';

const xmlAttr = (s) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/"/g, '&quot;');

// A font library whose names are the markup above.
const live = liveSession('hostile', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'fontspanel-hostile-'));
  const library = path.join(dir, 'font_library.xml');
  fs.writeFileSync(library, `<?xml version="1.0" encoding="UTF-8"?>
<fontLibrary>
  <family name="Halden Grotesk" url="https://fonts.glyphon.example/fonts/halden-grotesk">
    <font id="hg-regular" variation="Regular" sortOrder="1" status="activated"/>
  </family>
  <family name="${xmlAttr(IMG)}" url="javascript:alert(4)">
    <font id="x-regular" variation="${xmlAttr(BOLD)}" sortOrder="1"/>
    <font id="x-bad" variation="${xmlAttr(SVG)}" sortOrder="2" outcome="fail"/>
  </family>
  <family name="${xmlAttr(ENTITIES)}" url="https://fonts.glyphon.example/fonts/tom">
    <font id="t-regular" variation="Regular" sortOrder="1"/>
  </family>
</fontLibrary>
`);
  return ['--font-library', library];
});

test('markup in names is shown as text and runs nothing', { timeout: 60000 }, async () => {
  const { browser, host, problems } = live;
  const context = await browser.newContext({ viewport: { width: 1280, height: 860 } });
  const page = await openPanel(context, host, problems);
  for (const line of ['vesker-launched', 'sign-in', 'user-context panel-enabled=true default-sync=ON'])
    assert.equal((await step(page, line)).ok, true, line);
  await screen(page, 'SyncedScreen');

  // The stage's own lists carry the names too.
  await page.getByLabel('Family', { exact: true }).selectOption(IMG);
  await page.getByRole('button', { name: 'Add family' }).click();
  await page.getByLabel('Family', { exact: true }).selectOption(ENTITIES);
  await page.getByRole('button', { name: 'Add family' }).click();
  await page.getByRole('button', { name: 'Progress' }).click();
  await rowState(page, IMG, 'downloadFailed');
  await rowState(page, ENTITIES, 'activated');
  await rowReadersAgree(page);

  const hostile = page.locator('#rows > li.row').filter({ has: page.getByRole('button', { name: IMG, exact: true }) });
  assert.equal(await hostile.locator('.family-name').textContent(), IMG);
  assert.equal(await hostile.locator('.fonts').first().textContent(), BOLD + ', ' + SVG);
  const tom = page.locator('#rows > li.row').filter({ has: page.getByRole('button', { name: ENTITIES, exact: true }) });
  assert.equal(await tom.locator('.family-name').textContent(), ENTITIES);

  // The error dialog names the failed font by its full name, as text.
  await hostile.getByRole('button', { name: 'Learn More' }).click();
  const dialog = page.getByRole('dialog');
  await dialog.waitFor();
  assert.equal(await dialog.locator('#alert-items strong').textContent(), 'There was a problem adding ' + IMG + ' ' + SVG);
  await shot(page, 'hostile-names');
  // axe went in (shot), and the page's policy still refuses an inline script.
  assert.equal(await checkCsp(page), true);
  assert.equal(await page.evaluate(() => window.inlineRan === undefined && typeof window.axe), 'object');
  await dialog.getByRole('button', { name: 'Done' }).click();
  await dialog.waitFor({ state: 'hidden' });

  // The family page: the address is shown, not followed.
  await hostile.locator('.family-name').click();
  await page.waitForFunction(() => document.querySelector('#opened-url').textContent.includes('javascript:alert(4)'));
  assert.equal(await page.locator('#opened-note a').count(), 0);

  // Nothing was injected: the only pictures are the panel's own, no element
  // carries an event handler, and no script ran a dialog.
  const found = await page.evaluate(() => {
    const all = [...document.querySelectorAll('*')];
    return {
      handlers: all.filter((e) => [...e.attributes].some((a) => a.name.startsWith('on'))).map((e) => e.outerHTML),
      foreign: all.filter((e) => ['b', 'svg', 'script', 'iframe'].includes(e.localName) && e.closest('body')).map((e) => e.outerHTML),
      pictures: [...document.querySelectorAll('img')].map((i) => i.getAttribute('src')).filter((s) => !s.startsWith('../../../FontsPanel/resource/ui/resources/img/1x/')),
    };
  });
  assert.deepEqual(found, { handlers: [], foreign: [], pictures: [] });
  assert.deepEqual(problems, []);
  await context.close();
});
