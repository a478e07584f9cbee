// SPDX-License-Identifier: MIT
// What the live server refuses, and what it survives: requests without the
// token, POSTs from another origin or for another host name, bodies that are
// too large or not one step, steps the page may not take, and a client that
// never reads its events. Afterwards the page still works and Ctrl-C ends the
// session cleanly.

import assert from 'node:assert/strict';
import http from 'node:http';
import net from 'node:net';
import { test } from 'node:test';
import { liveSession, message, openPanel, rowState, step } from './harness.mjs';

const live = liveSession('refusals');

// A raw request, so that Host and Origin are exactly what the test says.
function request({ method = 'GET', path = '/', headers = {}, body }) {
  if (body !== undefined) headers = { 'Content-Length': Buffer.byteLength(body), ...headers };
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port: live.host.port, method, path, headers, setHost: false }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (d) => (text += d));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, text }));
    });
    req.on('error', reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

test('refusals and bad input', { timeout: 60000 }, async (t) => {
  const { browser, host, problems } = live;
  const own = `127.0.0.1:${host.port}`;
  const cookie = `fontspanel_token_${host.port}=${host.token}`;
  const post = (body, headers = {}) =>
    request({ method: 'POST', path: '/api/step', body, headers: { Host: own, Origin: 'http://' + own, Cookie: cookie, ...headers } });

  await t.test('the token is needed, and the first page load leaves it in a cookie', async () => {
    assert.equal((await request({ headers: { Host: own } })).status, 403);
    assert.equal((await request({ path: '/?token=0123', headers: { Host: own } })).status, 403);
    assert.equal((await request({ path: '/ui/panel/fonts/', headers: { Host: own } })).status, 403);
    assert.equal((await request({ path: '/events', headers: { Host: own } })).status, 403);
    const first = await request({ path: '/?token=' + host.token, headers: { Host: own } });
    assert.equal(first.status, 303);
    assert.match(first.headers['set-cookie'][0], new RegExp(`^${cookie}; Path=/; HttpOnly; SameSite=Strict`));
    assert.equal((await request({ path: '/ui/panel/fonts/', headers: { Host: own, Cookie: cookie } })).status, 200);
    const noToken = await request({ method: 'POST', path: '/api/step', body: 'vesker-launched', headers: { Host: own, Origin: 'http://' + own } });
    assert.equal(noToken.status, 403);
  });

  await t.test('POSTs from another origin or for another host name are refused', async () => {
    for (const headers of [
      { Origin: 'http://evil.example' },
      { Origin: 'null' },
      { Origin: '' },
      { Origin: `http://127.0.0.1:${host.port + 1}` },
      // A name rebound to this machine: the page and its origin agree, the name does not.
      { Host: `evil.example:${host.port}`, Origin: `http://evil.example:${host.port}` },
      { Host: `localhost.evil.example:${host.port}`, Origin: `http://localhost.evil.example:${host.port}` },
    ]) {
      const r = await post('vesker-launched', headers);
      assert.equal(r.status, 403, JSON.stringify(headers));
      assert.match(JSON.parse(r.text).error, /refused/);
    }
    // GETs for a rebound name get nothing either, token or not.
    assert.equal((await request({ path: '/ui/panel/fonts/', headers: { Host: `evil.example:${host.port}`, Cookie: cookie } })).status, 403);
    assert.equal((await post('vesker-launched')).status, 200);
    assert.equal((await post('vesker-launched', { Host: `localhost:${host.port}`, Origin: `http://localhost:${host.port}` })).status, 200);
  });

  await t.test('bodies that are not one step get a clear answer', async () => {
    const cases = [
      ['', 400, /one scenario step/],
      ['vesker-launched\nsign-out', 400, /one step per request/],
      [Buffer.from([0x73, 0x65, 0x6e, 0x64, 0x20, 0xff, 0xfe]), 400, /UTF-8/],
      ['fly-to-the-moon', 400, /unknown step/],
      ['click "unclosed', 400, /unclosed quote/],
      ['agent progress lots', 400, /not a number/],
      ['shutdown', 400, /not a step the page may take/],
      ['wait-ui timeout=100000', 400, /not a step the page may take/],
      ['ui-init instance=X', 400, /not a step the page may take/],
      ['agent add-family "No Such Family"', 422, /No Such Family/],
      ['click noSuchProperty', 422, /no applet registered/],
    ];
    for (const [body, status, text] of cases) {
      const r = await post(body);
      assert.equal(r.status, status, String(body));
      const answer = JSON.parse(r.text);
      assert.match(answer.error || answer.failure, text, String(body));
    }
    const huge = await post('note ' + 'x'.repeat(100 * 1024));
    assert.equal(huge.status, 413);
  });

  await t.test('a client that never reads its events blocks nobody', async () => {
    const context = await browser.newContext();
    const page = await openPanel(context, host, problems);
    // Opens the stream and never reads from it.
    const idle = net.connect(host.port, '127.0.0.1');
    idle.pause();
    await new Promise((resolve) => idle.once('connect', resolve));
    idle.write(`GET /events HTTP/1.1\r\nHost: ${own}\r\nCookie: ${cookie}\r\n\r\n`);
    await message(page, 'Init', 'uiInstanceID=FontsPanel_UI-');

    for (const line of ['sign-in', 'user-context panel-enabled=true default-sync=ON'])
      assert.equal((await step(page, line)).ok, true, line);
    await rowState(page, 'Halden Grotesk', 'activated');
    // Plenty of traffic while it does not read: every message still reaches the page.
    const rounds = 150;
    for (let i = 0; i < rounds; ++i) {
      const r = await step(page, `agent set hg-light ${i % 2 ? 'activated' : 'downloading'}`);
      assert.equal(r.ok, true);
    }
    await step(page, 'agent set hg-light activated');
    await rowState(page, 'Halden Grotesk', 'activated');
    await page.waitForFunction((n) => window.livePage.inspector.find('velx.fonts.FontsInfoPush').length >= n, rounds + 1);
    idle.destroy();
    await context.close();
  });

  await t.test('Ctrl-C ends the session as a scripted one ends', async () => {
    host.process.kill('SIGINT');
    const exit = await host.exited;
    assert.deepEqual(exit, { code: 0, signal: null });
    const out = host.stdout.join('\n');
    assert.match(out, /ShuttingDown/);
    assert.match(out, /\nfinalize\n/);
    const ledger = /replies: the container handed out (\d+), released (\d+)/.exec(out);
    assert.ok(ledger);
    assert.equal(ledger[1], ledger[2]);
  });
  assert.deepEqual(problems, []);
});
