// SPDX-License-Identifier: MIT
// The page's line to the container: server-sent events in, scenario steps out.
// Each tab is one user interface instance; its id lives in sessionStorage, so a
// reload speaks for the same instance (and says it reloaded).

const INSTANCE_KEY = 'fontspanel.instance';

// The container answers in JSON; anything else is told by its status.
async function answerOf(response) {
  try {
    return await response.json();
  } catch (error) {
    return { error: 'the container answered ' + response.status };
  }
}

// A scenario word, quoted so that blanks, quotes and backslashes survive.
export function word(text) {
  return '"' + String(text).replace(/[\\"]/g, (c) => '\\' + c) + '"';
}

// One step line: step('click', ['handleRetryButtonClick'], {family: 'Marlow Serif'}).
export function stepLine(name, args = [], named = {}) {
  const parts = [name, ...args.map(word)];
  for (const [key, value] of Object.entries(named)) {
    if (value !== undefined && value !== null) parts.push(key + '=' + word(value));
  }
  return parts.join(' ');
}

export class Connection {
  constructor(handlers) {
    this.handlers = handlers;
    this.source = null;
    this.instance = sessionStorage.getItem(INSTANCE_KEY) || '';
    const nav = performance.getEntriesByType('navigation')[0];
    this.reload = !!(nav && nav.type === 'reload');
    this.retryMs = 300;
    this.ended = false;
    this.backlog = []; // [event name, data] still to hand on
  }

  open() {
    const query = new URLSearchParams();
    if (this.instance) query.set('instance', this.instance);
    query.set('reload', this.reload ? '1' : '0');
    const source = new EventSource('/events?' + query.toString());
    this.source = source;
    source.addEventListener('open', () => {
      this.retryMs = 300;
    });
    source.addEventListener('hello', (e) => {
      const hello = JSON.parse(e.data);
      this.instance = hello.instance;
      sessionStorage.setItem(INSTANCE_KEY, hello.instance);
      this.handlers.connected(hello);
    });
    for (const name of ['ui', 'state']) {
      source.addEventListener(name, (e) => this.handlers[name](JSON.parse(e.data)));
    }
    // The traffic and the agent's fonts can wait while the panel draws: a
    // reconnect replays hundreds of trace lines ahead of the panel's messages.
    for (const name of ['trace', 'fonts']) source.addEventListener(name, (e) => this.later(name, e.data));
    source.addEventListener('bye', (e) => {
      this.ended = true;
      source.close();
      this.handlers.ended(JSON.parse(e.data));
      this.probe();
    });
    source.addEventListener('error', () => {
      if (this.ended) return;
      source.close();
      this.handlers.lost();
      this.probe();
    });
  }

  // Asks whether the container is there and still knows this page's token:
  // yes, and the stream opens again (a new Init for this instance, with
  // reload data); no answer, and it has shut down (asked again now and then);
  // refused, and a new container runs there with a new token.
  async probe() {
    clearTimeout(this.probeTimer);
    let response = null;
    try {
      response = await fetch('/api/alive', { cache: 'no-store' });
    } catch {
      response = null;
    }
    if (response && response.ok && !this.ended) {
      this.reload = true;
      this.retryMs = 300;
      this.open();
      return;
    }
    if (response && response.status === 403) {
      this.ended = true;
      this.handlers.restarted(location.origin);
      return;
    }
    if (!response) this.handlers.down();
    this.probeTimer = setTimeout(() => this.probe(), this.retryMs);
    this.retryMs = Math.min(this.retryMs * 2, 2000);
  }

  later(name, data) {
    this.backlog.push([name, data]);
    if (this.backlog.length === 1) setTimeout(() => this.drain(), 0);
  }

  // A slice of the backlog at a time, so that the page stays responsive.
  drain() {
    const until = performance.now() + 8;
    let done = 0;
    while (done < this.backlog.length && (done === 0 || performance.now() < until)) {
      const [name, data] = this.backlog[done++];
      this.handlers[name](JSON.parse(data));
    }
    this.backlog.splice(0, done);
    if (this.backlog.length) setTimeout(() => this.drain(), 0);
  }

  // Tells the container this tab is going away (the dropped stream says it too, later).
  leave() {
    if (this.instance && !this.ended) navigator.sendBeacon('/api/quit?instance=' + encodeURIComponent(this.instance));
  }

  async step(line) {
    let response;
    try {
      response = await fetch('/api/step', {
        method: 'POST',
        headers: { 'Content-Type': 'text/plain;charset=utf-8' },
        body: line,
      });
    } catch (error) {
      return { error: 'the container cannot be reached' };
    }
    return answerOf(response);
  }

  // Answers the container's proxy dialog; null cancels it.
  async proxyAnswer(fields) {
    const body = new URLSearchParams(fields ? fields : { cancel: '1' });
    return answerOf(await fetch('/api/proxy', { method: 'POST', body }));
  }

  async shutdown() {
    await fetch('/api/shutdown', { method: 'POST' });
  }
}
