// SPDX-License-Identifier: MIT
// The main session at a desktop's size, with the mouse (main_session.mjs).

import { test } from 'node:test';
import { DESKTOP, liveSession } from './harness.mjs';
import { mainSession } from './main_session.mjs';

const live = liveSession('session');

test('the main session, as a person plays it', { timeout: 120000 }, async () => {
  await mainSession(live, DESKTOP);
});
