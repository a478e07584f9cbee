// SPDX-License-Identifier: MIT
// The stage: a control for every party the panel talks to. Each control sends
// one scenario step (host/README.md lists them); the parties' state comes back
// in the "state" events.

import { stepLine } from './connection.js';
import { el } from './dom.js';

let uid = 0;
function field(labelText, input) {
  input.id = input.id || 'stage-field-' + ++uid;
  return el('div', { class: 'field' }, el('label', { for: input.id, text: labelText }), input);
}
function select(options, value) {
  const s = el('select');
  for (const o of options) s.append(el('option', { value: o, text: o }));
  if (value !== undefined) s.value = value;
  return s;
}
function input(value = '', props = {}) {
  return el('input', { type: 'text', value, autocomplete: 'off', ...props });
}

const SHOWN = 50;

// A choice among thousands (families, fonts): a search box and a list of the
// first matches, so the page never holds every one as an option.
class Picker {
  constructor(id, label, noun, plural) {
    this.noun = noun;
    this.plural = plural;
    this.items = []; // {value, text}
    this.search = el('input', { type: 'search', autocomplete: 'off', placeholder: 'Find ' + noun, id: id + '-search' });
    this.select = el('select', { id });
    this.note = el('p', { class: 'hint picker-note' });
    this.search.addEventListener('input', () => this.draw());
    this.field = el('div', { class: 'picker' },
      field('Find ' + noun, this.search), field(label, this.select), this.note);
    this.note.id = id + '-note';
    this.select.setAttribute('aria-describedby', this.note.id);
    this.signature = '';
  }

  get value() {
    return this.select.value;
  }

  setItems(items) {
    this.items = items;
    this.draw();
  }

  draw() {
    const q = this.search.value.trim().toLowerCase();
    const matches = [];
    let total = 0;
    for (const item of this.items) {
      if (q && !item.text.toLowerCase().includes(q)) continue;
      ++total;
      if (matches.length < SHOWN) matches.push(item);
    }
    const signature = matches.map((m) => m.value + '\u0000' + m.text).join('\u0001');
    if (signature !== this.signature) {
      this.signature = signature;
      const keep = this.select.value;
      this.select.replaceChildren(...matches.map((m) => el('option', { value: m.value, text: m.text })));
      if (matches.some((m) => m.value === keep)) this.select.value = keep;
    }
    const n = (x) => x.toLocaleString('en-US');
    this.note.textContent = total > matches.length
      ? `The first ${n(matches.length)} of ${n(total)} ${this.plural}; type to narrow.`
      : `${n(total)} ${total === 1 ? this.noun : this.plural}.`;
  }
}

export class Stage {
  constructor(root, run) {
    this.root = root;
    this.run = run; // (line) => Promise
    this.state = null;
    this.families = new Picker('stage-family', 'Family', 'family', 'families');
    this.fontPicker = new Picker('stage-font', 'Font', 'font', 'fonts');
    this.agentFonts = new Map(); // family -> its fonts, in the agent's order
    this.build();
  }

  button(text, line, cls = '') {
    return el('button', { type: 'button', text, class: cls, onclick: () => this.run(typeof line === 'function' ? line() : line) });
  }

  group(title, ...children) {
    return el('fieldset', { class: 'stage-group' }, el('legend', { text: title }), ...children);
  }

  build() {
    const s = (name, args, named) => () => stepLine(name, args, named);

    const progressCount = input('', { inputMode: 'numeric', placeholder: 'all', size: 4 });
    const fontStatus = select(['activated', 'downloading', 'downloadFailed', 'conflict', 'deactivated'], 'downloadFailed');
    const conflict = input('', { placeholder: 'installed font' });
    const prefsAnswer = select(['success', 'failure', 'none']);
    prefsAnswer.onchange = () => this.run(stepLine('agent prefs-answer', [prefsAnswer.value]));
    this.prefsAnswer = prefsAnswer;
    const agent = this.group('Sync agent',
      el('div', { class: 'controls' }, this.button('Launched', 'vesker-launched'), this.button('Terminated', 'vesker-terminated')),
      this.families.field,
      el('div', { class: 'controls' },
        this.button('Add family', () => stepLine('agent add-family', [this.families.value])),
        this.button('Remove family', () => stepLine('agent remove-family', [this.families.value]))),
      el('div', { class: 'controls' }, field('Downloads', progressCount),
        this.button('Progress', () => stepLine('agent progress', progressCount.value.trim() ? [progressCount.value.trim()] : []))),
      this.fontPicker.field,
      el('div', { class: 'controls' }, field('Status', fontStatus), field('Conflicts with', conflict)),
      this.button('Set font status', () => stepLine('agent set', [this.fontPicker.value, fontStatus.value],
        fontStatus.value === 'conflict' && conflict.value ? { conflict: conflict.value } : {})),
      field('Answer to preference requests', prefsAnswer));

    const user = input('jo@example.test');
    const account = this.group('Account',
      field('User', user),
      el('div', { class: 'controls' },
        this.button('Sign in', () => stepLine('sign-in', [], { user: user.value })),
        this.button('Sign out', 'sign-out')));

    const enabled = select(['true', 'false', '(leave out)']);
    const defaultSync = select(['ON', 'OFF', '(leave out)']);
    const context = this.group('User context',
      el('div', { class: 'controls' }, field('Panel enabled', enabled), field('Default sync', defaultSync)),
      this.button('Send user context', () => stepLine('user-context', [], {
        'panel-enabled': enabled.value.startsWith('(') ? undefined : enabled.value,
        'default-sync': defaultSync.value.startsWith('(') ? undefined : defaultSync.value,
      })));

    const hiddenApplet = select(['FontsPanel_BL', 'AssetsPanel_BL']);
    this.hiddenBox = el('input', { type: 'checkbox' });
    this.hiddenBox.onchange = () => this.run(stepLine('panel-hidden', [hiddenApplet.value, this.hiddenBox.checked ? 'yes' : 'no']));
    hiddenApplet.onchange = () => this.syncHidden(hiddenApplet.value);
    this.hiddenApplet = hiddenApplet;
    this.proxyBox = el('input', { type: 'checkbox' });
    this.proxyBox.onchange = () => this.run(stepLine('proxy-required', [this.proxyBox.checked ? 'yes' : 'no']));
    const proxyUser = input('', { placeholder: 'user' });
    const proxyPass = el('input', { type: 'password', autocomplete: 'off', placeholder: 'password' });
    this.proxyNote = el('p', { class: 'hint' });
    const container = this.group('Container',
      el('div', { class: 'controls' }, this.button('Show panel', s('show-view', ['1'])), this.button('Hide panel', s('show-view', ['0']))),
      el('div', { class: 'controls' }, this.button('Periodic refresh', 'periodic-refresh'),
        this.button('Freeze', 'freeze'), this.button('Unfreeze', 'unfreeze')),
      el('div', { class: 'controls' }, field('Applet', hiddenApplet), el('label', { class: 'check' }, this.hiddenBox, ' hidden')),
      el('label', { class: 'check' }, this.proxyBox, ' proxy needs credentials'),
      el('form', { class: 'controls', onsubmit: (e) => {
        e.preventDefault();
        this.run(stepLine('proxy-credentials', [proxyUser.value, proxyPass.value]));
      } }, field('Proxy user', proxyUser), field('Password', proxyPass),
      el('button', { type: 'submit', text: 'Set proxy dialog answer' })),
      this.proxyNote,
      el('div', { class: 'controls' }, this.button('No-internet retry', 'no-internet-retry')));

    const process = input('sync-status-widget');
    const requestId = input('req-1', { size: 8 });
    this.processes = el('ul', { class: 'processes' });
    const outside = this.group('Outside processes',
      el('div', { class: 'controls' }, field('Process', process), field('Request id', requestId)),
      el('div', { class: 'controls' },
        this.button('Ask sync status', () => stepLine('external-get', [process.value, requestId.value])),
        this.button('Set on', () => stepLine('external-set', [process.value, requestId.value, 'on'])),
        this.button('Set off', () => stepLine('external-set', [process.value, requestId.value, 'off']))),
      this.processes);

    const free = input('', { placeholder: 'agent progress 1', class: 'wide' });
    const freeForm = el('form', { class: 'controls', onsubmit: (e) => { e.preventDefault(); if (free.value.trim()) this.run(free.value.trim()); } },
      field('Any step', free), el('button', { type: 'submit', text: 'Run' }));

    this.shutdown = el('button', { type: 'button', class: 'danger', text: 'Shut the container down', id: 'shutdown' });
    this.root.append(agent, account, context, container, outside, this.group('Scenario step', freeForm), this.shutdown);
  }

  // The agent's fonts: all of them first, then only the families that
  // changed. The pickers are redrawn once the page has drawn what the panel
  // sent with them, which comes first.
  fonts(diff) {
    this.lastFonts = { reset: diff.reset, families: diff.families.map((f) => f.family) };
    if (diff.reset) {
      this.agentFonts = new Map();
      this.familiesChanged = true;
    }
    for (const f of diff.families) this.agentFonts.set(f.family, f.fonts);
    if (this.fontsTimer) return;
    this.fontsTimer = setTimeout(() => {
      this.fontsTimer = 0;
      if (this.familiesChanged) this.families.setItems([...this.agentFonts.keys()].map((f) => ({ value: f, text: f })));
      this.familiesChanged = false;
      const fonts = [];
      for (const [family, list] of this.agentFonts)
        for (const f of list) fonts.push({ value: f.id, text: `${family} ${f.variation} — ${f.status}` });
      this.fontPicker.setItems(fonts);
    }, 50);
  }

  syncHidden(applet) {
    this.hiddenBox.checked = !!(this.state && this.state.hidden.includes(applet));
  }

  update(state) {
    this.state = state;
    this.prefsAnswer.value = state.prefsAnswer;
    this.syncHidden(this.hiddenApplet.value);
    this.proxyBox.checked = state.proxyRequired;
    this.proxyNote.textContent = state.proxyUser
      ? 'The proxy dialog hands back credentials for ' + state.proxyUser + '.'
      : 'The proxy dialog waits for you (no answer set).';
    this.processes.replaceChildren(...state.processes.map((p) => {
      const li = el('li', {}, el('strong', { text: p.name }), ' ', el('span', { text: p.last || '(nothing received)' }));
      if (p.payload) li.append(el('code', { text: p.payload }));
      return li;
    }));
  }
}
