// SPDX-License-Identifier: MIT
// The container's own windows around the panel: the alert with a list (the
// error dialog), whose choices go back to the alert's receiver, and the
// preferences dialog, whose Fonts tab the user interface draws from
// CreatePrefView and ShowingPreferences.

import { el } from './dom.js';

export class AlertDialog {
  constructor(dialog, choose, dismiss) {
    this.dialog = dialog;
    this.choose = choose; // (n) => Promise; 0 is the alert's own button, whose context is the alert's own
    this.dismiss = dismiss; // () => Promise: closed without a choice
    this.shown = '';
    dialog.addEventListener('cancel', (e) => {
      // Escape closes the alert and chooses nothing: its receiver hears nothing.
      e.preventDefault();
      dialog.close();
      this.dismiss();
    });
    dialog.querySelector('#alert-ok').addEventListener('click', () => this.choose(0));
  }

  show(alert) {
    const key = alert ? JSON.stringify(alert) : '';
    if (key === this.shown) return;
    this.shown = key;
    if (!alert) {
      if (this.dialog.open) this.dialog.close();
      return;
    }
    const d = this.dialog;
    d.querySelector('#alert-heading').textContent = alert.heading;
    d.querySelector('#alert-sub').textContent = alert.subHeading;
    d.querySelector('#alert-icon').hidden = alert.iconType !== 'FontsError';
    d.querySelector('#alert-items').replaceChildren(...alert.items.map((item, i) => el('li', {},
      el('strong', { text: item.heading }),
      el('span', { text: item.subHeading }),
      el('button', { type: 'button', class: 'link', text: item.linkText, onclick: () => this.choose(i + 1) }))));
    d.querySelector('#alert-ok').textContent = alert.okText;
    if (!d.open) d.showModal();
  }
}

export class PrefsDialog {
  constructor(dialog, actions) {
    this.dialog = dialog;
    this.actions = actions; // {open(), pref(action, value)}
    this.prefs = {};
    dialog.querySelector('#prefs-close').addEventListener('click', () => dialog.close());
  }

  setTabName(name) {
    if (name) this.dialog.querySelector('#prefs-tab').textContent = name;
  }

  update(prefs) {
    this.prefs = prefs;
    this.draw();
  }

  // Built once, then changed in place: a focused switch keeps the focus when
  // the panel sends the tab's values again.
  draw() {
    const p = this.prefs;
    const body = this.dialog.querySelector('#prefs-body');
    if (!p.locSyncOnOffHeader && !p.userPreferenceIsFontSyncOn) {
      body.replaceChildren();
      this.parts = null;
      return;
    }
    if (!this.parts) {
      const sync = this.toggle('switch', { id: 'pref-sync', role: 'switch' }, 'SyncOn');
      const notify = this.toggle('check', { id: 'pref-notify' }, 'fontShowOsNotification');
      const syncLegend = el('legend');
      const notifyLegend = el('legend');
      const hint = el('p', { class: 'hint' });
      body.replaceChildren(el('fieldset', {}, syncLegend, sync.label, hint), el('fieldset', {}, notifyLegend, notify.label));
      this.parts = { sync, notify, syncLegend, notifyLegend, hint };
    }
    const { sync, notify, syncLegend, notifyLegend, hint } = this.parts;
    const on = p.userPreferenceIsFontSyncOn === 'true';
    sync.input.checked = on;
    sync.input.disabled = p.syncOnOffControlState !== 'undisabled' || 'offline' in sync.input.dataset;
    sync.text.textContent = (on ? p.locSyncOn : p.locSyncOff) || '';
    notify.input.checked = p.notificationPref1Value === 'checked';
    notify.text.textContent = p.notificationPref1Name || '';
    syncLegend.textContent = p.locSyncOnOffHeader || '';
    notifyLegend.textContent = p.locNotifyHeader || '';
    hint.textContent = p.locTurningFontSyncOffDesc || '';
  }

  // One preference as a checkbox in its label: a change sends the action with "true" or "false".
  toggle(cls, box, action) {
    const input = el('input', { type: 'checkbox', ...box });
    input.addEventListener('change', () => this.actions.pref(action, input.checked ? 'true' : 'false'));
    const text = el('span');
    return { input, text, label: el('label', { class: cls }, input, text) };
  }

  async open() {
    if (!this.dialog.open) this.dialog.showModal();
    await this.actions.open();
  }
}

// The container's proxy dialog: open while the container waits for the person.
export class ProxyDialog {
  constructor(dialog, answer) {
    this.dialog = dialog;
    this.answer = answer; // (fields or null) => Promise
    const form = dialog.querySelector('#proxy-form');
    form.addEventListener('submit', (e) => {
      e.preventDefault();
      this.answer({ user: form.elements.user.value, password: form.elements.password.value });
      form.elements.password.value = '';
    });
    dialog.querySelector('#proxy-cancel').addEventListener('click', () => this.answer(null));
    dialog.addEventListener('cancel', (e) => {
      e.preventDefault();
      this.answer(null);
    });
  }

  show(open) {
    if (open && !this.dialog.open) this.dialog.showModal();
    if (!open && this.dialog.open) this.dialog.close();
  }
}
