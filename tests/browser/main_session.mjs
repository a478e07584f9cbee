// SPDX-License-Identifier: MIT
// The main session in the browser, with the mouse: welcome, start syncing,
// waiting, synced rows, a failed download and its retry, the error dialog,
// the preferences tab (sync off and on, notifications), sign-out and the
// shutdown button. session.test.mjs plays it at a desktop's size,
// phone.test.mjs at a phone's; `prefix` names their screenshots.

import assert from 'node:assert/strict';
import {
  eventually, message, messageCount, openPanel, readPrefs, rowState, screen, shot as takeShot, stageDone, step,
} from './harness.mjs';

// Contrast of two CSS colours (rgb() or rgba() with full alpha), as WCAG computes it.
function contrast(a, b) {
  const lum = (c) => {
    const [r, g, bl] = c.match(/\d+(\.\d+)?/g).slice(0, 3).map(Number).map((v) => {
      const s = v / 255;
      return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

// What axe does not measure: focus rings and control borders against the panel's white, at least 3:1.
async function assertNonTextContrast(page) {
  const colours = await page.evaluate(() => {
    const button = [...document.querySelectorAll('.synced-head button')].find((b) => !b.classList.contains('primary'));
    const input = document.getElementById('family-search');
    button.focus({ focusVisible: true });
    const ring = button.matches(':focus-visible') ? getComputedStyle(button).outlineColor : 'no ring';
    button.blur();
    return { ring, button: getComputedStyle(button).borderTopColor, input: getComputedStyle(input).borderTopColor };
  });
  for (const [what, colour] of Object.entries(colours))
    assert.ok(/^rgb/.test(colour) && contrast(colour, 'rgb(255, 255, 255)') >= 3, `${what} ${colour}: ${contrast(colour, 'rgb(255, 255, 255)').toFixed(2)}:1`);
}

export async function mainSession(live, viewport, prefix = '', check = async () => {}) {
  const { browser, host, problems } = live;
  const shot = async (page, name) => {
    await check(page, name);
    await takeShot(page, prefix + name);
  };
  const context = await browser.newContext({ viewport });
  const page = await openPanel(context, host, problems);

  // Before the user's context is known the panel welcomes.
  await screen(page, 'WelcomeScreen');
  await assert.doesNotReject(page.getByRole('button', { name: 'Browse Fonts from GlyphOn' }).waitFor());
  assert.equal(await page.locator('#tab-title').textContent(), 'Fonts');
  // The hero picture is the host's own, where the INIT path lands relative to the page.
  const hero = page.locator('.hero-img');
  await page.waitForFunction(() => document.querySelector('.hero-img')?.naturalWidth > 0);
  assert.match(await hero.evaluate((img) => img.src), /\/FontsPanel\/resource\/ui\/resources\/img\/1x\/glyphonSyncOn\.png$/);
  await shot(page, 'welcome');

  // The stage: the agent starts, the user signs in, the default says "sync off".
  await page.getByRole('button', { name: 'Launched' }).click();
  await message(page, 'veskerLaunched');
  await page.getByRole('button', { name: 'Sign in' }).click();
  await message(page, 'SignInComplete', 'jo@example.test');
  await page.getByLabel('Default sync').selectOption('OFF');
  await page.getByRole('button', { name: 'Send user context' }).click();
  await screen(page, 'StartSyncScreen');
  await shot(page, 'start-sync');

  // The agent is slow to answer: the panel waits.
  await page.getByLabel('Answer to preference requests').selectOption('none');
  await stageDone(page, 'agent prefs-answer "none"');
  await page.getByRole('button', { name: 'Turn GlyphOn On' }).click();
  await screen(page, 'WaitingScreen');
  await page.waitForFunction(() => document.querySelector('.spinner-big')?.naturalWidth > 0);
  // The waiting screen says what it waits for.
  assert.match(await page.locator('#panel').innerText(), /Waiting for the font sync agent/);
  await shot(page, 'waiting');

  // It answers the next request: synced, with the families already installed.
  await page.getByLabel('Answer to preference requests').selectOption('success');
  await stageDone(page, 'agent prefs-answer "success"');
  assert.equal((await step(page, 'click handleSyncOnButtonClick')).ok, true);
  await screen(page, 'SyncedScreen');
  await rowState(page, 'Halden Grotesk', 'activated');
  // Only the status line speaks up by itself.
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('[aria-live], [role="status"], [role="alert"], [role="log"], [role="marquee"], [role="timer"], output')].map((e) => e.id)), ['connection']);
  await assertNonTextContrast(page);
  await shot(page, 'synced');

  // A family is added on the service; one of its fonts fails to download.
  await page.getByLabel('Family', { exact: true }).selectOption('Marlow Serif');
  await page.getByRole('button', { name: 'Add family' }).click();
  await rowState(page, 'Marlow Serif', 'downloading');
  // Each row's state has a name for screen readers, after its class.
  assert.deepEqual(await page.locator('#rows > li.row').evaluateAll((rows) => rows.map((r) => [r.className, r.querySelector('.state-name').textContent])),
    [['row state-synced', 'synced'], ['row state-syncing', 'Syncing']]);
  await page.waitForFunction(() => /Syncing 6 fonts/.test(document.querySelector('#syncing-line')?.textContent));
  assert.equal(await page.locator('#tray').getAttribute('data-icon'), 'sync');
  await page.getByRole('button', { name: 'Progress' }).click();
  await rowState(page, 'Marlow Serif', 'downloadFailed');
  const marlow = page.locator('#rows > li.row[data-family="Marlow Serif"]');
  assert.equal(await marlow.getAttribute('class'), 'row state-failed');
  assert.equal(await marlow.locator('.state-name').textContent(), 'Unable to sync one or more fonts -');
  assert.equal(await marlow.locator('.error-text').textContent(), 'Unable to sync one or more fonts -');
  // Six fonts: four in the short list, the other two behind "+2 Others".
  assert.equal(await marlow.locator('.others').textContent(), '+2 Others');
  await marlow.locator('.others').click();
  assert.equal(await marlow.locator('.fonts-all').isVisible(), true);
  assert.match(await marlow.locator('.fonts-all').textContent(), /Light, Regular, Medium, Bold, Black, Heavy/);
  await shot(page, 'download-failed');

  // Retry: the agent downloads it again, and this time it succeeds.
  await marlow.getByRole('button', { name: 'Retry' }).click();
  await message(page, 'vesk.fonts.RetryFontSyncRequest', 'ms-black');
  await rowState(page, 'Marlow Serif', 'downloading');
  await page.getByRole('button', { name: 'Progress' }).click();
  await rowState(page, 'Marlow Serif', 'activated');

  // A font that conflicts with one installed: the error dialog lists it.
  await page.getByLabel('Family', { exact: true }).selectOption('Quill & Ink Script');
  await page.getByRole('button', { name: 'Add family' }).click();
  await rowState(page, 'Quill & Ink Script', 'downloading');
  await page.getByRole('button', { name: 'Progress' }).click();
  await rowState(page, 'Quill & Ink Script', 'conflict');
  // The rows stand in the library's order.
  assert.deepEqual(await page.locator('#rows > li.row').evaluateAll((rows) => rows.map((r) => r.dataset.family)),
    ['Halden Grotesk', 'Marlow Serif', 'Quill & Ink Script']);
  const learnMore = page.locator('#rows > li.row[data-family="Quill & Ink Script"]').getByRole('button', { name: 'Learn More' });
  const dialog = page.getByRole('dialog', { name: 'There was a problem syncing one or more fonts' });
  // Escape closes the error dialog and chooses nothing; Done sends the alert's own context.
  await learnMore.click();
  await dialog.waitFor();
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'hidden' });
  await stageDone(page, 'alert-dismiss');
  assert.equal(await messageCount(page, 'ErrorDialogCallBack'), 0);
  await learnMore.click();
  await dialog.getByRole('button', { name: 'Done' }).click();
  await dialog.waitFor({ state: 'hidden' });
  await message(page, 'ErrorDialogCallBack', 'getHelp');
  await page.waitForFunction(() => /go\/customer_support/.test(document.querySelector('#opened-url').textContent));
  await learnMore.click();
  await dialog.waitFor();
  const items = dialog.locator('#alert-items li');
  assert.equal(await items.count(), 1);
  assert.match(await items.first().textContent(), /There was a problem installing Quill & Ink Script Regular/);
  assert.match(await items.first().textContent(), /Font named Quill Script conflicts/);
  await shot(page, 'error-dialog');
  await items.first().getByRole('button', { name: 'More Info' }).click();
  await dialog.waitFor({ state: 'hidden' });
  await page.waitForFunction(() => /d\/d8884052b0/.test(document.querySelector('#opened-url').textContent));

  // A family page behind a proxy that wants credentials: the container's dialog asks the person.
  await page.getByRole('checkbox', { name: 'proxy needs credentials' }).check();
  await stageDone(page, 'proxy-required "yes"');
  await page.getByRole('button', { name: 'Halden Grotesk', exact: true }).click();
  const proxy = page.getByRole('dialog', { name: 'Proxy authentication' });
  await proxy.waitFor();
  await proxy.getByLabel('User name').fill('jo.proxy');
  await proxy.getByLabel('Password').fill('s3cret-proxy-pass');
  await shot(page, 'proxy-dialog');
  await proxy.getByRole('button', { name: 'Sign in' }).click();
  await proxy.waitFor({ state: 'hidden' });
  await message(page, 'proxyCredentialsUpdated', 'proxy-user=jo.proxy');
  await page.waitForFunction(() => /halden-grotesk/.test(document.querySelector('#opened-url').textContent));
  assert.equal(await page.evaluate(() => document.body.innerText.includes('s3cret-proxy-pass')), false);

  // The preferences dialog's Fonts tab: sync off, then on again; notifications on.
  await page.getByRole('button', { name: 'Preferences…' }).click();
  const prefs = page.getByRole('dialog', { name: 'Preferences' });
  await prefs.locator('#prefs-tab', { hasText: 'Fonts' }).waitFor();
  const sync = prefs.getByRole('switch');
  await sync.waitFor();
  assert.equal(await sync.isChecked(), true);
  assert.equal(await sync.isDisabled(), false);
  await shot(page, 'preferences');
  await sync.uncheck();
  await screen(page, 'SyncOffScreen');
  await eventually(() => /key="fontSync"[^>]*>OFF</.test(readPrefs(host)));
  await sync.check();
  await screen(page, 'SyncedScreen');
  await eventually(() => /key="fontSync"[^>]*>ON</.test(readPrefs(host)));
  const notify = prefs.getByRole('checkbox', { name: 'Show OS Notifications' });
  // Shown by default; turning it off is stored at once.
  assert.equal(await notify.isChecked(), true);
  await notify.uncheck();
  await message(page, 'SetValue', 'showTrayNotifications');
  await eventually(() => /key="fonts\.general\.showTrayNotifications"[^>]*>0</.test(readPrefs(host)));
  await notify.check();
  await eventually(() => /key="fonts\.general\.showTrayNotifications"[^>]*>1</.test(readPrefs(host)));
  await prefs.getByRole('button', { name: 'Close' }).click();
  // The rows came back with the sync.
  await rowState(page, 'Marlow Serif', 'activated');

  // The sync-off screen, seen on its own.
  await page.getByRole('button', { name: 'Preferences…' }).click();
  await prefs.getByRole('switch').uncheck();
  await screen(page, 'SyncOffScreen');
  await prefs.getByRole('button', { name: 'Close' }).click();
  await shot(page, 'sync-off');
  await page.getByRole('button', { name: 'Turn GlyphOn On' }).click();
  await screen(page, 'SyncedScreen');

  // Signing out clears the page.
  await page.getByRole('button', { name: 'Sign out' }).click();
  await page.locator('#panel[data-screen="signedOut"]').waitFor();
  assert.equal(await page.locator('#rows').count(), 0);
  assert.match(await page.locator('#panel').innerText(), /Signed out\s+The panel cleared its page when the user signed out/);
  await shot(page, 'signed-out');

  // The shutdown button ends the session as a scripted one ends.
  await page.getByRole('button', { name: 'Shut the container down' }).click();
  await page.locator('#connection[data-state="ended"]').waitFor();
  const exit = await host.exited;
  assert.deepEqual(exit, { code: 0, signal: null });
  const out = host.stdout.join('\n');
  assert.match(out, /ShuttingDown/);
  assert.match(out, /\nfinalize\n/);
  const ledger = /replies: the container handed out (\d+), released (\d+)/.exec(out);
  assert.ok(ledger, 'the ledger line is printed');
  assert.equal(ledger[1], ledger[2]);
  assert.deepEqual(problems, []);
  await context.close();
}
