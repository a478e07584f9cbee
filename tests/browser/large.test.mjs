// SPDX-License-Identifier: MIT
// A large model: 2,000 families of 5 fonts. The page stays fluid (a push
// paints quickly, a reload shows the rows quickly, the panel's document
// stays small), the search finds families by name, rows are changed in
// place in the panel's order, and the focus and an open "+N Others" survive
// the pushes that keep arriving. Prints the timing figures.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import {
  DESKTOP, liveSession, message, messageCount, openPanel, rowReadersAgree, rowState, screen, settled, shot, step,
} from './harness.mjs';

const FAMILIES = 2000;
const WORDS = ['Alder', 'Birch', 'Cedar', 'Dogwood', 'Elm', 'Fir', 'Ginkgo', 'Hazel', 'Ivy', 'Juniper',
  'Larch', 'Maple', 'Oak', 'Pine', 'Rowan', 'Spruce', 'Teak', 'Willow', 'Yew', 'Zelkova'];
const KINDS = ['Sans', 'Serif', 'Mono', 'Script', 'Display'];
const familyName = (i) => `${WORDS[i % WORDS.length]} ${KINDS[Math.floor(i / WORDS.length) % KINDS.length]} ${String(i).padStart(4, '0')}`;
const VARIATIONS = ['Light', 'Regular', 'Medium', 'Bold', 'Black'];
// Families the agent adds while the page watches; their names fall between the others.
const LATER = ['Birch Mono 0500a', 'Aaron Sans'];

const live = liveSession('large', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'fontspanel-large-'));
  const library = path.join(dir, 'font_library.xml');
  const family = (name, id, status) => `  <family name="${name}" url="https://fonts.glyphon.example/fonts/f${id}">\n` +
    VARIATIONS.map((v, j) => `    <font id="f${id}-${j}" variation="${v}" sortOrder="${j + 1}" status="${status}"/>\n`).join('') + '  </family>\n';
  let xml = '<?xml version="1.0" encoding="UTF-8"?>\n<fontLibrary>\n';
  // The agent's order is not the panel's: the library lists them backwards.
  for (let i = FAMILIES - 1; i >= 0; --i) xml += family(familyName(i), i, 'activated');
  LATER.forEach((name, k) => (xml += family(name, 'later' + k, 'deactivated')));
  fs.writeFileSync(library, xml + '</fontLibrary>\n');
  return ['--font-library', library];
});

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// A time limit says something about the page only while the machine is not
// overloaded by others (more than two runnable tasks for each core) and has
// the cores the limit was set for; otherwise the figures are printed and the
// limit is reported as not checked. A reload is mostly the container's work
// (the agent's whole library asked for again and the rows sent anew), which
// shares the machine with the browser: its limit is set for four cores.
function withinLimit(what, value, limit, figures, minCores = 1) {
  const load = os.loadavg()[0];
  const cores = os.availableParallelism ? os.availableParallelism() : os.cpus().length;
  const why = load > 2 * cores ? `the machine's load is ${load.toFixed(1)} on ${cores} cores`
    : cores < minCores ? `the limit is set for ${minCores} cores, the machine has ${cores}` : '';
  if (why) {
    figures.unchecked = (figures.unchecked || []).concat(`${what}: ${why}`);
    console.log(`${what} not checked against ${limit} ms: ${why}`);
    return;
  }
  assert.ok(value <= limit, `${what} ${value} ms, more than ${limit} ms`);
}

// The panel's order: names compared unit by unit after folding case.
const panelOrder = (names) => [...names].sort((a, b) => (a.toLowerCase() < b.toLowerCase() ? -1 : a.toLowerCase() > b.toLowerCase() ? 1 : 0));

test('2,000 families stay fluid, in order, with the focus kept', { timeout: 180000 }, async (t) => {
  const { browser, host, problems } = live;
  const context = await browser.newContext({ viewport: DESKTOP });
  const page = await openPanel(context, host, problems);
  await screen(page, 'WelcomeScreen');
  for (const line of ['vesker-launched', 'sign-in']) assert.equal((await step(page, line)).ok, true, line);
  const syncStart = Date.now();
  assert.equal((await step(page, 'user-context panel-enabled=true default-sync=ON')).ok, true);
  await screen(page, 'SyncedScreen');
  await page.locator('#family-count', { hasText: '2,000 families' }).waitFor({ timeout: 30000 });
  await page.locator('#rows > li.row').first().waitFor();
  const firstSync = Date.now() - syncStart;

  const names = Array.from({ length: FAMILIES }, (_, i) => familyName(i));
  const figures = { firstSyncMs: firstSync };

  await t.test('rows come in the panel\'s order, and families that arrive later go where that order puts them', async () => {
    const order = await page.evaluate(() => window.livePage.panel.order.map((k) => window.livePage.panel.rows.get(k).name));
    assert.deepEqual(order, panelOrder(names));
    await rowReadersAgree(page);
    for (const name of LATER) {
      assert.equal((await step(page, `agent add-family "${name}"`)).ok, true);
      await page.waitForFunction((n) => window.livePage.panel.order.some((k) => window.livePage.panel.rows.get(k).name === n), name);
    }
    const after = await page.evaluate(() => window.livePage.panel.order.map((k) => window.livePage.panel.rows.get(k).name));
    assert.deepEqual(after, panelOrder([...names, ...LATER]));
    // The first one is drawn at the top, where the order puts it.
    assert.equal(await page.locator('#rows > li.row').first().getAttribute('data-family'), 'Aaron Sans');
    assert.equal((await step(page, 'agent progress')).ok, true);
    await rowState(page, 'Aaron Sans', 'activated');
  });

  await t.test('the panel holds only the rows near the view', async () => {
    const counts = await page.evaluate(() => ({
      panel: document.querySelectorAll('#panel *').length,
      page: document.querySelectorAll('*').length,
      options: document.querySelectorAll('#stage option').length,
      messages: document.querySelectorAll('#messages [role="option"]').length,
    }));
    figures.panelElements = counts.panel;
    figures.pageElements = counts.page;
    assert.ok(counts.panel < 5000, JSON.stringify(counts));
    assert.ok(counts.page < 5000, JSON.stringify(counts));
    assert.ok(counts.options <= 120, JSON.stringify(counts));
    assert.ok(counts.messages < 200, JSON.stringify(counts));
    // Scrolling far down draws the rows there.
    await page.locator('#rows-scroller').evaluate((s) => (s.scrollTop = s.scrollHeight / 2));
    await settled(page);
    const middle = await page.locator('#rows > li.row').evaluateAll((rows) => rows.map((r) => r.dataset.family));
    assert.ok(middle.length > 3 && middle.length < 80, String(middle.length));
    assert.ok(!middle.includes('Aaron Sans'));
  });

  await t.test('the inspector keeps a bounded list and draws only the lines in view', async () => {
    const seen = await page.evaluate(() => {
      const inspector = window.livePage.inspector;
      for (let i = 0; i < 6000; ++i)
        inspector.add({ kind: 'sent', seq: 10000000 + i, from: 'Test', to: 'Page', name: 'Flood', summary: 'line ' + i });
      inspector.render();
      return {
        kept: inspector.entries.length,
        newest: inspector.entries.at(-1).line,
        drawn: document.querySelectorAll('#messages [role="option"]').length,
        note: document.getElementById('dropped').textContent,
      };
    });
    assert.ok(seen.kept <= 5500 && seen.kept >= 5000, String(seen.kept));
    assert.match(seen.newest, /line 5999$/);
    assert.ok(seen.drawn < 100, String(seen.drawn));
    assert.match(seen.note, /^This page keeps the newest 5,000 lines; [\d,]+ older ones were let go\.$/);
  });

  await t.test('a push paints quickly', async () => {
    // A family in view, in the middle of the list; its font goes back and forth.
    const family = await page.locator('#rows > li.row').nth(4).getAttribute('data-family');
    const id = 'f' + names.indexOf(family) + '-1';
    const times = await page.evaluate(async ({ family, id }) => {
      const out = [];
      const rowOf = () => [...document.querySelectorAll('#rows > li.row')].find((r) => r.dataset.family === family);
      for (let i = 0; i < 20; ++i) {
        const want = i % 2 ? 'activated' : 'downloading';
        const t0 = performance.now();
        const painted = new Promise((resolve) => {
          const check = () => {
            if (rowOf()?.dataset.state === want) {
              // The frame that shows the change, then the moment after its paint.
              requestAnimationFrame(() => {
                const c = new MessageChannel();
                c.port1.onmessage = () => resolve(performance.now() - t0);
                c.port2.postMessage(0);
              });
              return true;
            }
            return false;
          };
          if (check()) return;
          const o = new MutationObserver(() => {
            if (check()) o.disconnect();
          });
          o.observe(document.getElementById('rows'), { attributes: true, subtree: true, childList: true });
        });
        fetch('/api/step', { method: 'POST', body: `agent set ${id} ${want}` });
        out.push(await painted);
      }
      return out;
    }, { family, id });
    figures.pushToPaintMs = { median: Math.round(median(times)), max: Math.round(Math.max(...times)), all: times.map(Math.round) };
    withinLimit('median push to paint', median(times), 150, figures);
  });

  await t.test('the search filters families by name, with a count', async () => {
    const search = page.getByRole('searchbox', { name: 'Find a family' });
    await search.fill('maple serif');
    const expected = [...names, ...LATER].filter((n) => n.toLowerCase().includes('maple serif')).length;
    await page.locator('#family-count', { hasText: `${expected.toLocaleString('en-US')} of 2,002 families` }).waitFor();
    const shown = await page.locator('#rows > li.row').evaluateAll((rows) => rows.map((r) => r.dataset.family));
    assert.ok(shown.length > 0 && shown.every((n) => n.startsWith('Maple Serif')), shown.join(', '));
    await search.fill('0');
    const zeros = [...names, ...LATER].filter((n) => n.includes('0')).length;
    await page.locator('#family-count', { hasText: `${zeros.toLocaleString('en-US')} of 2,002 families` }).waitFor();
    await search.fill('');
    await page.locator('#family-count', { hasText: '2,002 families' }).waitFor();
  });

  await t.test('focus and an open "+N Others" survive pushes and the same screen again', async () => {
    const search = page.getByRole('searchbox', { name: 'Find a family' });
    // A failed download, then Retry with Enter while other families keep changing.
    const target = names[1234];
    const index = names.indexOf(target);
    await search.fill(target);
    await rowState(page, target, 'activated');
    assert.equal((await step(page, `agent set f${index}-4 downloadFailed`)).ok, true);
    await rowState(page, target, 'downloadFailed');
    const row = page.locator(`#rows > li.row[data-family="${target}"]`);
    let pushing = true;
    const others = (async () => {
      for (let i = 0; pushing; ++i) await step(page, `agent set f${i % 50}-2 ${i % 2 ? 'activated' : 'downloading'}`);
    })();
    try {
      await row.getByRole('button', { name: 'Retry' }).focus();
      await page.keyboard.press('Enter');
      await message(page, 'vesk.fonts.RetryFontSyncRequest', `f${index}-4`);
      await rowState(page, target, 'downloading');
      // The Retry button went with the failure; its row's family name has the focus.
      assert.equal(await page.evaluate(() => document.activeElement.textContent), target);
      assert.equal(await page.evaluate(() => document.activeElement.classList.contains('family-name')), true);

      // Enter on the family name while its own row changes: the same button keeps the focus.
      await page.evaluate(() => (document.activeElement.dataset.marked = 'yes'));
      const opened = await messageCount(page, 'OpenKTXJumpURL');
      await page.keyboard.press('Enter');
      await page.waitForFunction((n) => window.livePage.inspector.find('OpenKTXJumpURL').length > n, opened);
      assert.equal((await step(page, `agent set f${index}-4 activated`)).ok, true);
      for (const state of ['downloading', 'activated', 'downloading', 'activated']) {
        assert.equal((await step(page, `agent set f${index}-0 ${state}`)).ok, true);
        await rowState(page, target, state);
        assert.equal(await page.evaluate(() => document.activeElement.dataset.marked), 'yes');
      }

      // "+1 Others" opened stays open through pushes to its family.
      const toggle = row.locator('.others');
      await toggle.focus();
      await page.keyboard.press('Enter');
      assert.equal(await toggle.getAttribute('aria-expanded'), 'true');
      for (const state of ['downloading', 'activated']) {
        assert.equal((await step(page, `agent set f${index}-3 ${state}`)).ok, true);
        await rowState(page, target, state);
        assert.equal(await toggle.getAttribute('aria-expanded'), 'true');
        assert.equal(await row.locator('.fonts-all').isVisible(), true);
        assert.equal(await page.evaluate(() => document.activeElement.classList.contains('others')), true);
      }
      // The same screen again (the container shows the panel) leaves everything as it was.
      const switches = await messageCount(page, 'SWITCH_SCREEN');
      assert.equal((await step(page, 'show-view 1')).ok, true);
      await page.waitForFunction((n) => window.livePage.inspector.find('SWITCH_SCREEN').length > n, switches);
      await settled(page);
      assert.equal(await page.evaluate(() => document.activeElement.classList.contains('others')), true);
      assert.equal(await toggle.getAttribute('aria-expanded'), 'true');
    } finally {
      pushing = false;
      await others;
    }
    await search.fill('');
    // The scroll position survives pushes to the rows in view.
    await page.locator('#rows-scroller').evaluate((s) => (s.scrollTop = 30000));
    await settled(page);
    const top = await page.locator('#rows-scroller').evaluate((s) => s.scrollTop);
    const first = await page.locator('#rows > li.row').nth(8).getAttribute('data-family');
    const firstIndex = names.indexOf(first);
    for (const state of ['downloading', 'activated']) {
      assert.equal((await step(page, `agent set f${firstIndex}-1 ${state}`)).ok, true);
      await rowState(page, first, state);
    }
    await settled(page);
    assert.ok(Math.abs((await page.locator('#rows-scroller').evaluate((s) => s.scrollTop)) - top) < 2);
    await shot(page, 'large-synced');
  });

  await t.test('the stage\'s font picker searches', async () => {
    const find = page.getByRole('searchbox', { name: 'Find font' });
    const family = names[314];
    // Every font but few options: the first matches only.
    assert.ok((await page.locator('#stage-font option').count()) <= 50);
    assert.match(await page.locator('#stage-font-note').textContent(), /of 10,010 fonts; type to narrow/);
    await find.fill(family + ' Bold');
    await page.waitForFunction(() => document.getElementById('stage-font').options.length === 1);
    assert.equal(await page.getByLabel('Font', { exact: true }).inputValue(), 'f314-3');
    await page.getByLabel('Status', { exact: true }).selectOption('downloading');
    await page.getByRole('button', { name: 'Set font status' }).click();
    await page.getByRole('searchbox', { name: 'Find a family' }).fill(family);
    await rowState(page, family, 'downloading');
    // The agent's view of that family came again, alone, and the picker shows it.
    await page.waitForFunction((f) => document.getElementById('stage-font').textContent.includes(f + ' Bold — downloading'), family);
    assert.deepEqual(await page.evaluate(() => window.livePage.stage.lastFonts), { reset: false, families: [family] });
    await page.getByRole('searchbox', { name: 'Find a family' }).fill('');
  });

  await t.test('a reload shows the rows quickly', async () => {
    // From the start of the navigation (the press on reload) to the frame
    // that shows the first row, as the reloaded page itself times it; the
    // median of three.
    await context.addInitScript(() => {
      const seen = () => {
        if (!document.querySelector('#rows > li.row')) return false;
        requestAnimationFrame(() => {
          const c = new MessageChannel();
          c.port1.onmessage = () => (window.rowsShownAt = performance.now());
          c.port2.postMessage(0);
        });
        return true;
      };
      new MutationObserver((_, o) => seen() && o.disconnect()).observe(document, { childList: true, subtree: true });
    });
    const times = [];
    for (let i = 0; i < 3; ++i) {
      await page.reload();
      await page.waitForFunction(() => window.rowsShownAt !== undefined);
      times.push(Math.round(await page.evaluate(() => window.rowsShownAt)));
      await page.locator('#family-count', { hasText: '2,002 families' }).waitFor();
    }
    figures.reloadToRowsMs = { median: median(times), all: times };
    withinLimit('median reload to rows (' + times.join(', ') + ')', median(times), 1000, figures, 4);
  });

  console.log('large model figures: ' + JSON.stringify(figures));
  fs.appendFileSync(path.join(process.env.FONTSPANEL_ARTIFACTS || os.tmpdir(), 'timings.jsonl'), JSON.stringify(figures) + '\n');
  assert.deepEqual(problems, []);
  await context.close();
});
