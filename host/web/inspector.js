// SPDX-License-Identifier: MIT
// The inspector: every message as it passes, as the trace prints it
// (sequence, sender -> addressee, name, short payload, reply), with a filter
// and the whole payload on demand, and the release ledger.
//
// The list keeps the latest MAX_ENTRIES lines and draws only the lines in
// view (each one line high). It is one Tab stop: the arrow keys, Home, End,
// Page Up and Page Down move through it and Enter or Space opens a message.

import { el, parseXml } from './dom.js';

export const MAX_ENTRIES = 5000;
const LINE = 24; // px, one line of the list (a target a finger can hit)
const OVERSCAN = 10; // lines drawn beyond the visible ones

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

export function lineOf(e) {
  if (e.kind === 'note') return `~ ${e.from}: ${e.text}`;
  if (e.kind === 'step') return e.text;
  let line = `#${e.seq} ${e.worker ? '[worker] ' : ''}${e.from} → ${e.to}  ${e.name}`;
  if (e.summary) line += '  ' + e.summary;
  if (e.reply && e.reply !== 'Success') line += '  ⇒ ' + e.reply;
  return line;
}

export class Inspector {
  constructor(list, filter, hideQuiet, view) {
    this.list = list; // the listbox: a scroller holding a sized box of drawn options
    this.box = el('div', { class: 'messages-box', role: 'presentation' });
    list.append(this.box);
    this.filter = filter;
    this.hideQuiet = hideQuiet;
    this.view = view;
    this.entries = []; // {event, line, id}, oldest first, at most MAX_ENTRIES
    this.bySeq = new Map();
    this.shown = []; // the entries the filter lets through
    this.dropped = 0; // lines this page let go of to stay bounded
    this.droppedNote = document.getElementById('dropped');
    this.active = -1; // position in shown of the active line
    this.nextId = 0;
    this.frame = 0;
    this.stick = true; // follow new lines while the view is at the bottom
    filter.addEventListener('input', () => this.refilter());
    hideQuiet.addEventListener('change', () => this.refilter());
    view.querySelector('#payload-close').addEventListener('click', () => this.closePayload());
    view.addEventListener('keydown', (k) => {
      if (k.key === 'Escape') {
        k.preventDefault();
        this.closePayload();
      }
    });
    list.addEventListener('scroll', () => {
      this.stick = list.scrollTop + list.clientHeight >= list.scrollHeight - LINE;
      this.schedule();
    }, { passive: true });
    list.addEventListener('keydown', (k) => this.key(k));
    list.addEventListener('focus', () => {
      if (this.active < 0 && this.shown.length) this.setActive(this.shown.length - 1);
    });
    list.addEventListener('click', (c) => {
      const option = c.target.closest('[role="option"]');
      if (!option) return;
      this.setActive(Number(option.dataset.pos));
      this.open();
    });
    new ResizeObserver(() => this.schedule()).observe(list);
  }

  matches(e, line) {
    if (this.hideQuiet.checked && e.name === 'LocalizeData') return false;
    const f = this.filter.value.trim().toLowerCase();
    return !f || line.toLowerCase().includes(f);
  }

  add(e) {
    if (e.kind === 'reply') {
      const entry = this.bySeq.get(e.seq);
      if (!entry) return;
      entry.event.reply = e.reply;
      entry.line = lineOf(entry.event);
      const drawn = this.box.querySelector('#msg-' + entry.id);
      if (drawn) drawn.textContent = drawn.title = entry.line;
      return;
    }
    // A reconnect replays the history: keep each message once.
    if (e.seq && this.bySeq.has(e.seq)) return;
    const entry = { event: e, line: lineOf(e), id: ++this.nextId };
    if (e.seq) this.bySeq.set(e.seq, entry);
    this.entries.push(entry);
    if (this.matches(e, entry.line)) this.shown.push(entry);
    if (this.entries.length > MAX_ENTRIES * 1.1) this.trim();
    this.schedule();
  }

  // Lets the oldest lines go, a tenth at a time.
  trim() {
    const cut = this.entries.length - MAX_ENTRIES;
    const gone = this.entries.splice(0, cut);
    for (const g of gone) if (g.event.seq) this.bySeq.delete(g.event.seq);
    this.dropped += cut;
    if (this.droppedNote) {
      this.droppedNote.hidden = false;
      this.droppedNote.textContent = `This page keeps the newest ${MAX_ENTRIES.toLocaleString('en-US')} lines; ` +
        `${this.dropped.toLocaleString('en-US')} older ones were let go.`;
    }
    const activeEntry = this.shown[this.active];
    const first = this.entries[0].id;
    const before = this.shown.length;
    this.shown = this.shown.filter((s) => s.id >= first);
    this.active = activeEntry && activeEntry.id >= first ? this.shown.indexOf(activeEntry) : -1;
    if (!this.stick) this.list.scrollTop = Math.max(0, this.list.scrollTop - (before - this.shown.length) * LINE);
  }

  // Every message of a name whose line holds a text, for the tests and the console.
  find(name, text = '') {
    return this.entries.filter((x) => x.event.name === name && x.line.includes(text)).map((x) => x.line);
  }

  schedule() {
    if (this.frame) return;
    this.frame = requestAnimationFrame(() => {
      this.frame = 0;
      this.render();
    });
    // A hidden tab gets no frames.
    setTimeout(() => {
      if (this.frame) {
        cancelAnimationFrame(this.frame);
        this.frame = 0;
        this.render();
      }
    }, 200);
  }

  render() {
    const list = this.list;
    this.box.style.height = this.shown.length * LINE + 'px';
    if (this.stick) list.scrollTop = list.scrollHeight;
    const first = Math.max(0, Math.floor(list.scrollTop / LINE) - OVERSCAN);
    const last = Math.min(this.shown.length, Math.ceil((list.scrollTop + (list.clientHeight || 500)) / LINE) + OVERSCAN);
    // Lines already drawn stay the same nodes (a click in progress keeps its target).
    const drawn = new Map([...this.box.children].map((n) => [n.id, n]));
    const nodes = [];
    for (let i = first; i < last; ++i) {
      const entry = this.shown[i];
      let node = drawn.get('msg-' + entry.id);
      if (node) {
        drawn.delete(node.id);
        this.place(node, i);
        if (node.textContent !== entry.line) node.textContent = node.title = entry.line;
      } else {
        node = this.option(entry, i);
      }
      nodes.push(node);
    }
    for (const gone of drawn.values()) gone.remove();
    let previous = null;
    for (const node of nodes) {
      const next = previous ? previous.nextSibling : this.box.firstChild;
      if (node !== next) this.box.insertBefore(node, next);
      previous = node;
    }
    this.updateActive();
  }

  place(node, pos) {
    node.dataset.pos = pos;
    node.style.top = pos * LINE + 'px';
    node.setAttribute('aria-posinset', String(pos + 1));
    node.setAttribute('aria-setsize', String(this.shown.length));
  }

  option(entry, pos) {
    const e = entry.event;
    const node = el('div', {
      role: 'option', id: 'msg-' + entry.id, class: 'msg msg-' + e.kind + (e.worker ? ' msg-worker' : ''),
      text: entry.line, 'aria-selected': 'false', dataset: { id: entry.id, kind: e.kind },
    });
    this.place(node, pos);
    if (e.name) node.dataset.name = e.name;
    if (e.seq) node.dataset.seq = e.seq;
    if (e.depth) node.style.setProperty('--depth', e.depth);
    node.title = entry.line;
    return node;
  }

  updateActive() {
    const entry = this.shown[this.active];
    for (const node of this.box.children) node.setAttribute('aria-selected', String(!!entry && node.id === 'msg-' + entry.id));
    if (entry && this.box.querySelector('#msg-' + entry.id)) this.list.setAttribute('aria-activedescendant', 'msg-' + entry.id);
    else this.list.removeAttribute('aria-activedescendant');
  }

  setActive(pos) {
    if (!this.shown.length) return;
    this.active = Math.max(0, Math.min(this.shown.length - 1, pos));
    const top = this.active * LINE;
    const list = this.list;
    if (top < list.scrollTop) list.scrollTop = top;
    else if (top + LINE > list.scrollTop + list.clientHeight) list.scrollTop = top + LINE - list.clientHeight;
    this.stick = this.active === this.shown.length - 1;
    this.render();
  }

  key(k) {
    const page = Math.max(1, Math.floor(this.list.clientHeight / LINE) - 1);
    const moves = { ArrowDown: 1, ArrowUp: -1, PageDown: page, PageUp: -page };
    if (k.key in moves) this.setActive((this.active < 0 ? this.shown.length : this.active) + moves[k.key]);
    else if (k.key === 'Home') this.setActive(0);
    else if (k.key === 'End') this.setActive(this.shown.length - 1);
    else if (k.key === 'Enter' || k.key === ' ') this.open();
    else return;
    k.preventDefault();
  }

  refilter() {
    const activeEntry = this.shown[this.active];
    this.shown = this.entries.filter((x) => this.matches(x.event, x.line));
    this.active = activeEntry ? this.shown.indexOf(activeEntry) : -1;
    this.render();
  }

  // The active line's whole payload, beside the list.
  open() {
    const entry = this.shown[this.active];
    if (!entry || !entry.event.seq) return;
    const e = entry.event;
    this.view.hidden = false;
    this.view.querySelector('#payload-title').textContent = `#${e.seq} ${e.name}`;
    let text = entry.line + '\n\n' + (e.payload ? (e.payloadSize ? e.payload : prettyXml(e.payload)) : '(no payload)');
    if (e.payloadSize) text += `\n… (${e.payloadSize} bytes in all)`;
    if (e.reply) text += '\n\nreply: ' + e.reply;
    const pre = this.view.querySelector('#payload-text');
    pre.textContent = text;
    pre.scrollTop = 0;
    this.view.scrollIntoView({ block: 'nearest' });
    pre.focus({ preventScroll: true });
  }

  closePayload() {
    this.view.hidden = true;
    this.list.focus();
  }

  ledger(l, target) {
    target.textContent =
      `Release ledger: the container handed the library ${l.handedToLibrary} replies, ${l.outstanding} not yet released` +
      (l.unknownReleases ? `, ${l.unknownReleases} unknown releases` : '') +
      `; the library handed out ${l.fromLibrary}` +
      (l.libraryReleaseFailures ? `, ${l.libraryReleaseFailures} failed releases` : '') + '.' +
      (l.traceDropped ? ` The container's trace keeps the newest messages: ${l.traceDropped} older ones were dropped.` : '');
  }
}
