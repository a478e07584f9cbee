// SPDX-License-Identifier: MIT
// The main session on a phone's screen (390×844): one column, nothing cut
// off (dialogs fit), every target at least 24×24 px, also at 200 % zoom;
// its screenshots are taken at that size first.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { PHONE, liveSession, settled } from './harness.mjs';
import { mainSession } from './main_session.mjs';

const live = liveSession('phone');

// What a phone would cut off or make hard to hit, on the view as it is.
async function fits(page, view) {
  const found = await page.evaluate(() => {
    const width = document.documentElement.clientWidth;
    const seen = (e) => {
      const r = e.getBoundingClientRect();
      return r.width > 0 && r.height > 0 && getComputedStyle(e).visibility !== 'hidden' && !e.closest('[hidden]');
    };
    const modal = document.querySelector('dialog[open]');
    const scope = modal || document;
    const out = { wide: [], small: [], dialog: null, columns: 0 };
    if (document.documentElement.scrollWidth > width) out.wide.push('page ' + document.documentElement.scrollWidth);
    for (const e of scope.querySelectorAll('button, input, select, a, [role="option"], [tabindex="0"]')) {
      if (!seen(e)) continue;
      const r = e.getBoundingClientRect();
      if (r.left < -1 || r.right > width + 1) out.wide.push(e.outerHTML.slice(0, 80));
      // Checkboxes stand in their label, which takes the click too.
      const target = e.type === 'checkbox' && e.closest('label') ? e.closest('label').getBoundingClientRect() : r;
      if (target.width < 24 || target.height < 24) out.small.push(`${Math.round(target.width)}×${Math.round(target.height)} ${e.outerHTML.slice(0, 80)}`);
    }
    if (modal) {
      const r = modal.getBoundingClientRect();
      if (r.left < 0 || r.top < 0 || r.right > width || r.bottom > window.innerHeight) out.dialog = JSON.stringify(r);
    }
    const lefts = new Set([...document.querySelectorAll('.layout > section')].map((s) => Math.round(s.getBoundingClientRect().left)));
    out.columns = lefts.size;
    return out;
  });
  assert.deepEqual(found, { wide: [], small: [], dialog: null, columns: 1 }, view);
}

// A desktop window at 200 % zoom is a 640×430 page: the same rules hold.
async function fitsAlsoZoomed(page, view) {
  await fits(page, view);
  if (view !== 'synced' && view !== 'preferences') return;
  await page.setViewportSize({ width: 640, height: 430 });
  await settled(page);
  await fits(page, view + ' at 200 %');
  await page.setViewportSize(PHONE);
  await settled(page);
}

test('the main session on a phone', { timeout: 120000 }, async () => {
  await mainSession(live, PHONE, 'phone-', fitsAlsoZoomed);
});
