// SPDX-License-Identifier: MIT
// Runs the built fontspanel-host in live mode and opens its page in Debian's
// chromium through playwright-core, the way a person would: every wait is for
// something the page shows, never for a fixed time.
//
// Environment (CTest sets it): FONTSPANEL_HOST_EXE, FONTSPANEL_ARTIFACTS (the
// folder for screenshots and host logs), optionally FONTSPANEL_CHROMIUM.

import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { chromium } from 'playwright-core';

export const hostExe = process.env.FONTSPANEL_HOST_EXE;
export const artifacts = process.env.FONTSPANEL_ARTIFACTS || path.join(os.tmpdir(), 'fontspanel-browser-artifacts');
fs.mkdirSync(artifacts, { recursive: true });

function findChromium() {
  if (process.env.FONTSPANEL_CHROMIUM) return process.env.FONTSPANEL_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch {
      // try the next name
    }
  }
  throw new Error('no chromium on PATH; install Debian\'s chromium or set FONTSPANEL_CHROMIUM');
}

// The flags keep a test browser from talking to anything but the page.
const CHROMIUM_FLAGS = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync'];

export async function launchBrowser() {
  return chromium.launch({ executablePath: findChromium(), args: CHROMIUM_FLAGS, headless: true });
}

// Starts the host on a free loopback port with a state folder of its own.
// Resolves once it printed its address: { url, origin, port, token, stateDir, process, exited, log }.
export async function startHost(name, extraArgs = [], port = 0) {
  if (!hostExe) throw new Error('FONTSPANEL_HOST_EXE is not set');
  const stateDir = fs.mkdtempSync(path.join(os.tmpdir(), 'fontspanel-browser-'));
  const logFile = path.join(artifacts, name + '.host.log');
  const log = fs.createWriteStream(logFile);
  const child = spawn(hostExe, ['--serve', '127.0.0.1:' + port, '--state-dir', stateDir, '--tick-ms', '20',
    '--retry-pause-ms', '100', ...extraArgs], { stdio: ['ignore', 'pipe', 'pipe'] });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  child.stderr.on('data', (d) => log.write(d));
  const lines = readline.createInterface({ input: child.stdout });
  const first = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('the host printed no address within 20 s')), 20000);
    lines.once('line', (line) => {
      clearTimeout(timer);
      resolve(line);
    });
    exited.then((e) => reject(new Error(`the host ended before serving (${JSON.stringify(e)}); see ${logFile}`)));
  });
  // Keep reading: a full pipe would stall the host's trace.
  const stdout = [first];
  lines.on('line', (line) => {
    stdout.push(line);
    log.write(line + '\n');
  });
  log.write(first + '\n');
  const m = /^serving the panel at (http:\/\/([^/]+))\/\?token=([0-9a-f]+)$/.exec(first);
  if (!m) throw new Error('unexpected first line: ' + first);
  const origin = m[1];
  return {
    url: first.slice('serving the panel at '.length),
    origin,
    port: Number(origin.split(':').pop()),
    token: m[3],
    stateDir,
    process: child,
    exited,
    stdout,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGINT');
      const e = await exited;
      lines.close();
      log.end();
      return e;
    },
  };
}

// A test file's browser and host, started before its tests and stopped after
// them; `args` may be a function, run before the host starts, that makes its files.
// `problems` is the list the file's pages hand to openPanel.
export function liveSession(name, args = []) {
  const live = { browser: undefined, host: undefined, problems: [] };
  before(async () => {
    live.browser = await launchBrowser();
    live.host = await startHost(name, typeof args === 'function' ? await args() : args);
  });
  after(async () => {
    await live.browser?.close();
    await live.host?.stop();
  });
  return live;
}

// A page of the panel; fails the test if the page opens a JavaScript dialog or throws.
export async function openPanel(context, host, problems) {
  const page = await context.newPage();
  // Everything a test waits for comes within moments; a fault should not take half a minute to show.
  page.setDefaultTimeout(10000);
  page.on('dialog', (d) => {
    problems.push('a script opened a dialog: ' + d.message());
    d.dismiss().catch(() => {});
  });
  page.on('pageerror', (e) => problems.push('page error: ' + e.message));
  await page.goto(host.url);
  await page.locator('#connection[data-state="connected"]').waitFor();
  return page;
}

// Runs a step as the stage does and returns the container's answer.
export async function step(page, line) {
  return page.evaluate(async (l) => {
    const r = await fetch('/api/step', { method: 'POST', body: l });
    return r.json();
  }, line);
}

export async function screen(page, name) {
  await page.locator(`#panel[data-screen="${name}"]`).waitFor();
}

export function row(page, family) {
  return page.locator('#rows > li.row').filter({ has: page.locator('.family-name', { hasText: family }) });
}

export async function rowState(page, family, state) {
  await page.locator(`#rows > li.row[data-state="${state}"]`).filter({ has: page.getByRole('button', { name: family, exact: true }) }).waitFor();
}

// Waits for a message in the page's inspector: by name, and text in its line.
// The inspector draws only the lines in view, so this reads what it holds.
export async function message(page, name, text = '') {
  await page.waitForFunction(([n, t]) => window.livePage.inspector.find(n, t).length > 0, [name, text]);
}

export async function messageCount(page, name, text = '') {
  return page.evaluate(([n, t]) => window.livePage.inspector.find(n, t).length, [name, text]);
}

const axeSource = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

// axe-core on what the page shows now. It goes in through the browser's
// debugging channel, which the page's Content-Security-Policy does not
// govern; the policy itself stays as the server sent it (checkCsp shows it
// still refuses inline scripts). The results of every view are kept in
// axe.jsonl beside the screenshots; a violation fails the test.
export async function axeCheck(page, view) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(axeSource);
  const result = await page.evaluate(async () => {
    const r = await window.axe.run(document, {
      resultTypes: ['violations'],
      rules: { 'target-size': { enabled: true } },
    });
    return {
      violations: r.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.map((n) => n.target.join(' ') + ': ' + n.failureSummary) })),
      passes: r.passes.length,
    };
  });
  fs.appendFileSync(path.join(artifacts, 'axe.jsonl'), JSON.stringify({ view, violations: result.violations.length, ids: result.violations.map((v) => v.id), passes: result.passes }) + '\n');
  if (result.violations.length) throw new Error(`axe found violations on ${view}:\n` + JSON.stringify(result.violations, null, 2));
}

// True when the page still refuses an inline script, as its policy says.
export async function checkCsp(page) {
  return page.evaluate(() => new Promise((resolve) => {
    const s = document.createElement('script');
    const timer = setTimeout(() => {
      s.remove();
      resolve(false);
    }, 2000);
    document.addEventListener('securitypolicyviolation', (e) => {
      if (e.violatedDirective.startsWith('script-src')) {
        clearTimeout(timer);
        s.remove();
        resolve(true);
      }
    }, { once: true });
    s.textContent = 'window.inlineRan = true';
    document.body.append(s);
  }));
}

export const DESKTOP = { width: 1280, height: 860 };
export const PHONE = { width: 390, height: 844 };

// Two frames: the page has drawn what it had.
export async function settled(page) {
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
}

// The view as it is, at the desktop size (the whole page) and at the phone
// size (what the phone's screen shows), each checked by axe; the page is
// left at the size it had.
export async function shot(page, name) {
  const before = page.viewportSize();
  const sizes = before.width <= PHONE.width ? [['phone', PHONE], ['desktop', DESKTOP]] : [['desktop', DESKTOP], ['phone', PHONE]];
  for (const [label, size] of sizes) {
    if (page.viewportSize().width !== size.width || page.viewportSize().height !== size.height) await page.setViewportSize(size);
    await settled(page);
    await axeCheck(page, `${name} (${label})`);
    await page.screenshot({ path: path.join(artifacts, `${name}.${label}.png`), fullPage: label === 'desktop' });
  }
  await page.setViewportSize(before);
  await settled(page);
}

export function readPrefs(host) {
  const file = path.join(host.stateDir, 'prefs.xml');
  return fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : '';
}

// The panel's own reader of row documents and the browser's XML parser agree
// on the last rows the page received.
export async function rowReadersAgree(page) {
  const { fast, dom } = await page.evaluate(async () => {
    const m = await import('./panel.js');
    const p = window.livePage.panel.lastRows;
    return { fast: m.readRowsFast(p), dom: m.readRowsDom(p) };
  });
  assert.ok(fast && fast.families.length > 0, 'the fast reader took the rows');
  assert.deepEqual(fast, dom);
}

// The controls of the panel, the stage and the dialogs that are not disabled.
export async function enabledControls(page) {
  return page.evaluate(() => [...document.querySelectorAll('.container-window, .stage, dialog')]
    .flatMap((part) => [...part.querySelectorAll('button, input, select, textarea')])
    .filter((c) => !c.disabled).map((c) => c.outerHTML.slice(0, 80)));
}

// Waits until the stage reports the step done.
export async function stageDone(page, line) {
  await page.locator('#stage-result', { hasText: 'Done: ' + line }).waitFor();
}

// Polls a condition outside the page (a file the host writes) until it holds.
export async function eventually(condition, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  while (!(await condition())) {
    if (Date.now() > deadline) throw new Error('condition not met within ' + timeoutMs + ' ms: ' + condition);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}
