// SPDX-License-Identifier: MIT
// Several tabs are several user interface instances: each sends its own
// "Init", a closed tab sends "OnUIQuit", a reload sends "Init" with reload
// data, and a lost connection shows and heals.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { liveSession, message, openPanel, rowState, screen, step } from './harness.mjs';

const live = liveSession('tabs');

const instanceOf = (page) => page.evaluate(() => document.body.dataset.instance);

test('two tabs, a closed tab, a reload and a lost connection', { timeout: 60000 }, async () => {
  const { browser, host, problems } = live;
  const context = await browser.newContext({ viewport: { width: 1280, height: 860 } });
  const first = await openPanel(context, host, problems);
  for (const line of ['vesker-launched', 'sign-in', 'user-context panel-enabled=true default-sync=ON'])
    assert.equal((await step(first, line)).ok, true, line);
  await rowState(first, 'Halden Grotesk', 'activated');

  const second = await openPanel(context, host, problems);
  const one = await instanceOf(first);
  const two = await instanceOf(second);
  assert.notEqual(one, two);
  await message(first, 'Init', 'uiInstanceID=' + two);
  // The second tab's Init makes the panel send everything again; both tabs draw it.
  await rowState(second, 'Halden Grotesk', 'activated');
  await rowState(first, 'Halden Grotesk', 'activated');

  // What one tab does, every tab sees.
  await second.getByLabel('Family', { exact: true }).selectOption('Marlow Serif');
  await second.getByRole('button', { name: 'Add family' }).click();
  await rowState(first, 'Marlow Serif', 'downloading');
  await rowState(second, 'Marlow Serif', 'downloading');

  // A tab closed in the middle of updates: the other one still gets every message.
  const progress = step(first, 'agent progress');
  await second.close();
  assert.equal((await progress).ok, true);
  await message(first, 'velx.fonts.FontsInfoPush', 'ms-black:downloadFailed');
  await message(first, 'OnUIQuit', two);

  // A reload speaks for the same instance, with reload data, and the panel draws it anew.
  // (The panel keeps only the instance of the latest Init, so after the second tab quit
  // it updates no view until one sends Init again.)
  await first.reload();
  await first.locator('#connection[data-state="connected"]').waitFor();
  assert.equal(await instanceOf(first), one);
  await message(first, 'Init', 'uiInstanceID=' + one + ' reloadData=true');
  await screen(first, 'SyncedScreen');
  await rowState(first, 'Marlow Serif', 'downloadFailed');

  // The stream is cut: the page says so, reconnects, and the panel is told it reloaded.
  await first.evaluate(() => {
    window.connectionStates = [];
    const status = document.getElementById('connection');
    new MutationObserver(() => window.connectionStates.push(status.dataset.state)).observe(status, { attributes: true });
  });
  const cut = await fetch(host.origin + '/api/quit?instance=' + one + '&token=' + host.token, {
    method: 'POST',
    headers: { Origin: host.origin },
  });
  assert.equal(cut.status, 200);
  await first.waitForFunction(() => window.connectionStates.includes('lost') && window.connectionStates.at(-1) === 'connected');
  await message(first, 'OnUIQuit', one);
  await first.waitForFunction((id) => window.livePage.inspector.find('Init', 'uiInstanceID=' + id + ' reloadData=true').length >= 2, one);
  await rowState(first, 'Marlow Serif', 'downloadFailed');
  assert.deepEqual(problems, []);
  await context.close();
});
