// The container's own windows around the panel: the alert with a list (the
// error dialog), whose choices go back to the alert's receiver, and the
// preferences dialog, whose Fonts tab the user interface draws from
// CreatePrefView and ShowingPreferences.

export class AlertDialog {
  constructor(dialog, choose) {
    this.dialog = dialog;
    this.choose = choose; // (n) => Promise; 0 is the alert's own button
    this.shown = '';
    dialog.addEventListener('cancel', (e) => {
      // Escape answers as the alert's own button would.
      e.preventDefault();
      this.choose(0);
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
    const items = d.querySelector('#alert-items');
    items.replaceChildren();
    alert.items.forEach((item, i) => {
      const li = document.createElement('li');
      const heading = document.createElement('strong');
      heading.textContent = item.heading;
      const sub = document.createElement('span');
      sub.textContent = item.subHeading;
      const link = document.createElement('button');
      link.type = 'button';
      link.className = 'link';
      link.textContent = item.linkText;
      link.addEventListener('click', () => this.choose(i + 1));
      li.append(heading, sub, link);
      items.append(li);
    });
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

  draw() {
    const p = this.prefs;
    const body = this.dialog.querySelector('#prefs-body');
    body.replaceChildren();
    if (!p.locSyncOnOffHeader && !p.userPreferenceIsFontSyncOn) return;
    const on = p.userPreferenceIsFontSyncOn === 'true';

    const syncGroup = document.createElement('fieldset');
    const legend = document.createElement('legend');
    legend.textContent = p.locSyncOnOffHeader || '';
    const label = document.createElement('label');
    label.className = 'switch';
    const sw = document.createElement('input');
    sw.type = 'checkbox';
    sw.id = 'pref-sync';
    sw.setAttribute('role', 'switch');
    sw.checked = on;
    sw.disabled = p.syncOnOffControlState !== 'undisabled';
    const swText = document.createElement('span');
    swText.textContent = (on ? p.locSyncOn : p.locSyncOff) || '';
    sw.addEventListener('change', () => this.actions.pref('SyncOn', sw.checked ? 'true' : 'false'));
    label.append(sw, swText);
    const desc = document.createElement('p');
    desc.className = 'hint';
    desc.textContent = p.locTurningFontSyncOffDesc || '';
    syncGroup.append(legend, label, desc);

    const notifyGroup = document.createElement('fieldset');
    const notifyLegend = document.createElement('legend');
    notifyLegend.textContent = p.locNotifyHeader || '';
    const notifyLabel = document.createElement('label');
    notifyLabel.className = 'check';
    const box = document.createElement('input');
    box.type = 'checkbox';
    box.id = 'pref-notify';
    box.checked = p.notificationPref1Value === 'checked';
    box.addEventListener('change', () => this.actions.pref('fontShowOsNotification', box.checked ? 'true' : 'false'));
    const boxText = document.createElement('span');
    boxText.textContent = p.notificationPref1Name || '';
    notifyLabel.append(box, boxText);
    notifyGroup.append(notifyLegend, notifyLabel);
    body.append(syncGroup, notifyGroup);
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
