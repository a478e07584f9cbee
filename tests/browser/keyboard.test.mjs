// SPDX-License-Identifier: MIT
// The main session with the keyboard alone: Tab and Shift+Tab reach every
// control, Enter and Space press buttons and checkboxes, the arrows pick
// options and move through the inspector, Escape closes dialogs. No click,
// no fill, no selectOption: only key presses and typed text.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { DESKTOP, liveSession, message, messageCount, openPanel, rowState, screen, shot } from './harness.mjs';

const live = liveSession('keyboard');

// Presses Tab (or Shift+Tab, towards the target) until the target has the focus.
async function tabTo(page, locator, limit = 150) {
  const handle = await locator.elementHandle();
  for (let i = 0; i < limit; ++i) {
    const where = await page.evaluate((target) => {
      const a = document.activeElement;
      if (a === target) return 'here';
      if (!a || a === document.body) return 'forward';
      return a.compareDocumentPosition(target) & Node.DOCUMENT_POSITION_FOLLOWING ? 'forward' : 'back';
    }, handle);
    if (where === 'here') return;
    await page.keyboard.press(where === 'forward' ? 'Tab' : 'Shift+Tab');
  }
  throw new Error('Tab never reached ' + locator);
}

async function press(page, locator, key = 'Enter') {
  await tabTo(page, locator);
  await page.keyboard.press(key);
}

// A closed select changes with the arrows, as a person picks from it.
async function choose(page, locator, value) {
  await tabTo(page, locator);
  for (const key of ['Home', ...Array(20).fill('ArrowDown')]) {
    if ((await locator.inputValue()) === value) return;
    await page.keyboard.press(key);
  }
  assert.equal(await locator.inputValue(), value);
}

const focused = (page) => page.evaluate(() => {
  const a = document.activeElement;
  return { tag: a.localName, text: a.textContent.trim().slice(0, 60), id: a.id, cls: a.className };
});

test('the main session with the keyboard alone', { timeout: 120000 }, async () => {
  const { browser, host, problems } = live;
  const context = await browser.newContext({ viewport: DESKTOP });
  const page = await openPanel(context, host, problems);
  const button = (name) => page.getByRole('button', { name, exact: true });
  await screen(page, 'WelcomeScreen');

  await press(page, button('Launched'));
  await message(page, 'veskerLaunched');
  await press(page, button('Sign in'), ' ');
  await message(page, 'SignInComplete');
  await choose(page, page.getByLabel('Default sync'), 'ON');
  await press(page, button('Send user context'));
  await screen(page, 'SyncedScreen');
  await rowState(page, 'Halden Grotesk', 'activated');

  // The family picker: type to find, then add.
  await tabTo(page, page.getByRole('searchbox', { name: 'Find family' }));
  await page.keyboard.type('marlow');
  assert.equal(await page.getByLabel('Family', { exact: true }).inputValue(), 'Marlow Serif');
  await press(page, button('Add family'));
  await rowState(page, 'Marlow Serif', 'downloading');
  await press(page, button('Progress'));
  await rowState(page, 'Marlow Serif', 'downloadFailed');
  const marlow = page.locator('#rows > li.row[data-family="Marlow Serif"]');

  // "+2 Others" opens with Enter and closes with Space.
  const others = marlow.locator('.others');
  await press(page, others);
  assert.equal(await others.getAttribute('aria-expanded'), 'true');
  await page.keyboard.press(' ');
  assert.equal(await others.getAttribute('aria-expanded'), 'false');
  await page.keyboard.press('Enter');
  await shot(page, 'keyboard-others-open');

  // Retry: the row syncs again and its family name keeps the focus.
  await press(page, marlow.getByRole('button', { name: 'Retry' }));
  await rowState(page, 'Marlow Serif', 'downloading');
  assert.deepEqual(await focused(page), { tag: 'button', text: 'Marlow Serif', id: '', cls: 'family-name link' });
  assert.equal(await others.getAttribute('aria-expanded'), 'true');
  await press(page, button('Progress'));
  await rowState(page, 'Marlow Serif', 'activated');

  // The error dialog: Escape chooses nothing and gives the focus back; Enter on Done sends the alert's own context.
  await tabTo(page, page.getByRole('searchbox', { name: 'Find family' }));
  await page.keyboard.press('Control+A');
  await page.keyboard.type('quill');
  await press(page, button('Add family'));
  await press(page, button('Progress'));
  await rowState(page, 'Quill & Ink Script', 'conflict');
  const learnMore = page.locator('#rows > li.row[data-family="Quill & Ink Script"]').getByRole('button', { name: 'Learn More' });
  const dialog = page.getByRole('dialog', { name: 'There was a problem syncing one or more fonts' });
  await press(page, learnMore);
  await dialog.waitFor();
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'hidden' });
  assert.equal((await focused(page)).text, 'Learn More');
  assert.equal(await messageCount(page, 'ErrorDialogCallBack'), 0);
  await page.keyboard.press('Enter');
  await dialog.waitFor();
  await press(page, dialog.getByRole('button', { name: 'More Info' }));
  await dialog.waitFor({ state: 'hidden' });
  await message(page, 'ErrorDialogCallBack', 'conflict');
  await press(page, learnMore);
  await press(page, dialog.getByRole('button', { name: 'Done' }));
  await dialog.waitFor({ state: 'hidden' });
  await message(page, 'ErrorDialogCallBack', 'getHelp');

  // The panel's search.
  await tabTo(page, page.getByRole('searchbox', { name: 'Find a family' }));
  await page.keyboard.type('ink');
  await page.locator('#family-count', { hasText: '1 of 3 families' }).waitFor();
  await page.keyboard.press('Escape'); // a search box empties on Escape
  await page.locator('#family-count', { hasText: '3 families' }).waitFor();

  // The proxy dialog: answered with typed credentials, Enter submits.
  await press(page, page.getByRole('checkbox', { name: 'proxy needs credentials' }), ' ');
  await page.waitForFunction(() => document.getElementById('stage-result').textContent === 'Done: proxy-required "yes"');
  await press(page, button('Halden Grotesk'));
  const proxy = page.getByRole('dialog', { name: 'Proxy authentication' });
  await proxy.waitFor();
  await page.keyboard.type('jo.proxy');
  await page.keyboard.press('Tab');
  await page.keyboard.type('pass');
  await page.keyboard.press('Enter');
  await proxy.waitFor({ state: 'hidden' });
  await message(page, 'proxyCredentialsUpdated', 'proxy-user=jo.proxy');
  await press(page, page.getByRole('checkbox', { name: 'proxy needs credentials' }), ' ');

  // Preferences: Space flips the switch, Escape closes the dialog.
  await press(page, button('Preferences…'));
  const prefs = page.getByRole('dialog', { name: 'Preferences' });
  const sync = prefs.getByRole('switch');
  await sync.waitFor();
  await press(page, sync, ' ');
  await screen(page, 'SyncOffScreen');
  await page.keyboard.press(' ');
  await screen(page, 'SyncedScreen');
  await page.keyboard.press(' ');
  await screen(page, 'SyncOffScreen');
  await page.keyboard.press('Escape');
  await prefs.waitFor({ state: 'hidden' });
  // The panel's own button turns sync on again; the focus goes to the new screen, not to the page's start.
  await press(page, button('Turn GlyphOn On'));
  await screen(page, 'SyncedScreen');
  assert.equal(await page.evaluate(() => document.activeElement.closest('#panel .synced-screen') !== null), true);
  await page.keyboard.press('Tab');
  assert.equal((await focused(page)).text, 'Sync Fonts from GlyphOn');

  // The inspector is one Tab stop; the arrows move, Enter opens, Escape closes.
  const list = page.getByRole('listbox', { name: 'Messages' });
  await tabTo(page, list);
  await page.keyboard.press('Home');
  const firstActive = await list.getAttribute('aria-activedescendant');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  const third = await list.getAttribute('aria-activedescendant');
  assert.notEqual(third, firstActive);
  assert.equal(await page.locator('#' + third).getAttribute('aria-posinset'), '3');
  await page.keyboard.press('End');
  // Up to the last message with a payload.
  for (let i = 0; i < 10; ++i) {
    const id = await list.getAttribute('aria-activedescendant');
    if (await page.locator('#' + id).getAttribute('data-seq')) break;
    await page.keyboard.press('ArrowUp');
  }
  await page.keyboard.press('Enter');
  await page.locator('#payload-view').waitFor();
  assert.equal((await focused(page)).id, 'payload-text');
  await shot(page, 'keyboard-payload');
  await page.keyboard.press('Escape');
  await page.locator('#payload-view').waitFor({ state: 'hidden' });
  assert.equal((await focused(page)).id, 'messages');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.closest('#messages')), null);

  // Sign out and shut down.
  await press(page, button('Sign out'));
  await page.locator('#panel[data-screen="signedOut"]').waitFor();
  await press(page, button('Shut the container down'));
  await page.locator('#connection[data-state="ended"]').waitFor();
  assert.deepEqual(await host.exited, { code: 0, signal: null });
  assert.deepEqual(problems, []);
  await context.close();
});
