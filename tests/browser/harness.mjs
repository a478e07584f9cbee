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
export async function startHost(name, extraArgs = []) {
  if (!hostExe) throw new Error('FONTSPANEL_HOST_EXE is not set');
  const stateDir = fs.mkdtempSync(path.join(os.tmpdir(), 'fontspanel-browser-'));
  const logFile = path.join(artifacts, name + '.host.log');
  const log = fs.createWriteStream(logFile);
  const child = spawn(hostExe, ['--serve', '127.0.0.1:0', '--state-dir', stateDir, '--tick-ms', '20',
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
export async function message(page, name, text = '') {
  await page.waitForFunction(
    ([n, t]) => [...document.querySelectorAll('#messages li')].some((li) => li.dataset.name === n && li.textContent.includes(t)),
    [name, text],
  );
}

export async function shot(page, name) {
  await page.screenshot({ path: path.join(artifacts, name + '.png') });
}

export function readPrefs(host) {
  const file = path.join(host.stateDir, 'prefs.xml');
  return fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : '';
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
