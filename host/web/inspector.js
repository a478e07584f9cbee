// SPDX-License-Identifier: MIT
// The inspector: every message as it passes, as the trace prints it
// (sequence, sender -> addressee, name, short payload, reply), with a filter
// and the whole payload on demand, and the release ledger.

import { parseXml } from './dom.js';

const MAX_ROWS = 3000;

const escapeXml = (t) => t.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

// A payload laid out one element a line, for reading; text that is not XML stays as it is.
export function prettyXml(text) {
  const doc = parseXml(text);
  if (!doc) return text;
  const lines = [];
  const walk = (node, depth) => {
    const pad = '  '.repeat(depth);
    const attrs = [...node.attributes].map((a) => ` ${a.name}="${escapeXml(a.value).replace(/"/g, '&quot;')}"`).join('');
    const elements = [...node.childNodes].filter((c) => c.nodeType === Node.ELEMENT_NODE);
    if (!elements.length) {
      const content = node.textContent;
      lines.push(content ? `${pad}<${node.nodeName}${attrs}>${escapeXml(content)}</${node.nodeName}>` : `${pad}<${node.nodeName}${attrs}/>`);
      return;
    }
    lines.push(`${pad}<${node.nodeName}${attrs}>`);
    for (const child of elements) walk(child, depth + 1);
    lines.push(`${pad}</${node.nodeName}>`);
  };
  walk(doc.documentElement, 0);
  return lines.join('\n');
}

export class Inspector {
  constructor(list, filter, hideQuiet, view) {
    this.list = list;
    this.filter = filter;
    this.hideQuiet = hideQuiet;
    this.view = view;
    this.entries = new Map(); // seq -> {event, element}
    this.seen = new Set();
    this.pending = [];
    this.flushScheduled = false;
    filter.addEventListener('input', () => this.refilter());
    hideQuiet.addEventListener('change', () => this.refilter());
    view.querySelector('#payload-close').addEventListener('click', () => {
      view.hidden = true;
    });
  }

  lineOf(e) {
    if (e.kind === 'note') return `~ ${e.from}: ${e.text}`;
    if (e.kind === 'step') return e.text;
    let line = `#${e.seq} ${e.worker ? '[worker] ' : ''}${e.from} → ${e.to}  ${e.name}`;
    if (e.summary) line += '  ' + e.summary;
    if (e.reply && e.reply !== 'Success') line += '  ⇒ ' + e.reply;
    return line;
  }

  matches(e, line) {
    if (this.hideQuiet.checked && e.name === 'LocalizeData') return false;
    const f = this.filter.value.trim().toLowerCase();
    return !f || line.toLowerCase().includes(f);
  }

  add(e) {
    if (e.kind === 'reply') {
      const entry = this.entries.get(e.seq);
      if (!entry) return;
      entry.event.reply = e.reply;
      this.render(entry);
      return;
    }
    // A reconnect replays the history: keep each message once.
    const key = e.seq ? 'm' + e.seq : null;
    if (key && this.seen.has(key)) return;
    if (key) this.seen.add(key);
    const li = document.createElement('li');
    li.className = 'msg msg-' + e.kind + (e.worker ? ' msg-worker' : '');
    if (e.depth) li.style.setProperty('--depth', e.depth);
    const entry = { event: e, element: li };
    if (e.seq) {
      this.entries.set(e.seq, entry);
      li.dataset.seq = e.seq;
      li.dataset.name = e.name;
      li.tabIndex = 0;
      li.setAttribute('role', 'button');
      const open = () => this.show(entry.event);
      li.addEventListener('click', open);
      li.addEventListener('keydown', (k) => {
        if (k.key === 'Enter' || k.key === ' ') {
          k.preventDefault();
          open();
        }
      });
    }
    this.render(entry);
    // Appended once a frame: a burst of messages costs one layout, not one each.
    this.pending.push(li);
    if (!this.flushScheduled) {
      this.flushScheduled = true;
      requestAnimationFrame(() => this.flush());
      setTimeout(() => this.flush(), 100); // a hidden tab gets no frames
    }
  }

  flush() {
    if (!this.flushScheduled) return;
    this.flushScheduled = false;
    const atBottom = this.list.scrollTop + this.list.clientHeight >= this.list.scrollHeight - 4;
    this.list.append(...this.pending);
    this.pending = [];
    let extra = this.list.childElementCount - MAX_ROWS;
    while (extra-- > 0) {
      const first = this.list.firstElementChild;
      if (first.dataset.seq) this.entries.delete(Number(first.dataset.seq));
      first.remove();
    }
    if (atBottom) this.list.scrollTop = this.list.scrollHeight;
  }

  render(entry) {
    const line = this.lineOf(entry.event);
    entry.element.textContent = line;
    entry.element.hidden = !this.matches(entry.event, line);
  }

  refilter() {
    for (const li of this.list.children) {
      const entry = li.dataset.seq ? this.entries.get(Number(li.dataset.seq)) : null;
      if (entry) this.render(entry);
      else li.hidden = !!this.filter.value.trim() && !li.textContent.toLowerCase().includes(this.filter.value.trim().toLowerCase());
    }
  }

  show(e) {
    this.view.hidden = false;
    this.view.querySelector('#payload-title').textContent = `#${e.seq} ${e.name}`;
    let text = e.payload ? (e.payloadSize ? e.payload : prettyXml(e.payload)) : '(no payload)';
    if (e.payloadSize) text += `\n… (${e.payloadSize} bytes in all)`;
    if (e.reply) text += '\n\nreply: ' + e.reply;
    const pre = this.view.querySelector('#payload-text');
    pre.textContent = text;
    pre.focus({ preventScroll: true });
  }

  ledger(l, target) {
    target.textContent =
      `Release ledger: the container handed the library ${l.handedToLibrary} replies, ${l.outstanding} not yet released` +
      (l.unknownReleases ? `, ${l.unknownReleases} unknown releases` : '') +
      `; the library handed out ${l.fromLibrary}` +
      (l.libraryReleaseFailures ? `, ${l.libraryReleaseFailures} failed releases` : '') + '.';
  }
}
