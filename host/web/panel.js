// SPDX-License-Identifier: MIT
// The user interface applet "FontsPanel_UI": draws what the panel sends —
// INIT (texts and pictures of every screen), SWITCH_SCREEN, the rows of
// UPDATE_SYNCED_SCREEN, SIGNOUT and the preferences tab — and sends the
// person's clicks back as the properties the panel registered.

import { el, parseXml } from './dom.js';
import { fontSpans, setLines, unescapeHtmlText } from './markup.js';

const SCREENS = {
  WelcomeScreen: 'welcome',
  StartSyncScreen: 'startSync',
  SyncedScreen: 'synced',
  SyncOffScreen: 'syncOff',
  DisabledScreen: 'fontsDisabled',
  WaitingScreen: 'waiting',
};

function childText(node, name) {
  if (!node) return '';
  for (const child of node.children) if (child.localName === name) return child.textContent;
  return '';
}

export class Panel {
  constructor(root, actions) {
    this.root = root;
    this.actions = actions; // {click(property, family), pref(action, value)}
    this.texts = null; // INIT, by path: "screens/welcome/headerText"
    this.screen = '';
    this.rows = new Map(); // lower-cased family name -> {name, element}
    this.syncingLine = '';
    this.signedOut = false;
    this.prefs = {};
    this.onPrefs = () => {};
    this.onTitle = () => {};
    this.onSignedOut = () => {};
  }

  text(path) {
    return (this.texts && this.texts.get(path)) || '';
  }

  // A message the panel sent to the user interface.
  receive(name, payload) {
    const doc = parseXml(payload);
    if (name === 'INIT') {
      if (!doc) return;
      this.texts = new Map();
      const walk = (node, prefix) => {
        for (const child of node.children) {
          const path = prefix ? prefix + '/' + child.localName : child.localName;
          if (child.children.length) walk(child, path);
          else this.texts.set(path, child.textContent);
        }
      };
      walk(doc.documentElement, '');
      this.signedOut = false;
      this.onTitle(this.text('tabDisplayName'));
      this.onSignedOut(false);
      this.draw();
    } else if (name === 'SWITCH_SCREEN') {
      if (!doc) return;
      this.screen = childText(doc.documentElement, 'screen');
      this.signedOut = false;
      this.onSignedOut(false);
      this.draw();
    } else if (name === 'UPDATE_SYNCED_SCREEN') {
      if (!doc) return;
      this.applyRows(doc.documentElement);
    } else if (name === 'SIGNOUT') {
      this.rows.clear();
      this.syncingLine = '';
      this.prefs = {};
      this.signedOut = true;
      this.onSignedOut(true);
      this.onPrefs(this.prefs, false);
      this.draw();
    } else if (name === 'CreatePrefView' || name === 'ShowingPreferences') {
      if (name === 'CreatePrefView') this.prefs = {};
      if (doc) for (const child of doc.documentElement.children) this.prefs[child.localName] = child.textContent;
      this.onPrefs(this.prefs, name === 'CreatePrefView');
    }
  }

  draw() {
    const root = this.root;
    root.replaceChildren();
    root.dataset.screen = this.signedOut ? 'signedOut' : this.screen;
    if (!this.texts || this.signedOut) return;
    const key = SCREENS[this.screen];
    if (!key) return;
    root.setAttribute('aria-busy', this.screen === 'WaitingScreen' ? 'true' : 'false');
    if (this.screen === 'WelcomeScreen' || this.screen === 'StartSyncScreen') root.append(this.hero(key));
    else if (this.screen === 'WaitingScreen') root.append(this.waiting());
    else if (this.screen === 'SyncOffScreen') root.append(this.syncOff());
    else if (this.screen === 'DisabledScreen') root.append(this.disabled());
    else if (this.screen === 'SyncedScreen') root.append(this.synced());
  }

  picture(path, cls) {
    // The paths are relative to the page, as the panel means them.
    return el('img', { src: path, alt: '', class: cls });
  }

  hero(key) {
    const t = (name) => this.text('screens/' + key + '/' + name);
    const info = el('p', { class: 'info' });
    setLines(info, t('infoText'));
    return el(
      'div',
      { class: 'screen hero-screen', dataset: { screen: this.screen } },
      el('div', { class: 'hero' }, this.picture(t('heroImgPath'), 'hero-img'), el('h2', { class: 'hero-text', text: t('headerText') })),
      el('ul', { class: 'points' }, ...['point1', 'point2', 'point3'].map((p) => el('li', { text: t('bulletPoints/' + p) }))),
      info,
      el('button', {
        type: 'button', class: 'primary', text: t('syncButtonText'), id: 'sync-button',
        onclick: () => this.actions.click('handleBrowseGlyphOnButtonClick'),
      }),
      el('p', { class: 'footer' }, el('span', { text: t('footerText') }), ' ', el('button', {
        type: 'button', class: 'link', text: t('footerLink'), onclick: () => this.actions.click('handleFooterLinkClick'),
      })),
    );
  }

  waiting() {
    return el('div', { class: 'screen waiting-screen', dataset: { screen: this.screen } },
      this.picture(this.text('screens/waiting/waitingBlueSpinnerPath'), 'spinner-big'));
  }

  syncOff() {
    const t = (name) => this.text('screens/syncOff/' + name);
    const description = el('p', { class: 'info' });
    setLines(description, t('syncOffDescription'));
    return el('div', { class: 'screen syncoff-screen', dataset: { screen: this.screen } },
      this.picture(t('syncOffImagePath'), 'pause-img'),
      el('h2', { text: t('syncOffTitle') }),
      description,
      el('button', { type: 'button', class: 'primary', text: t('synOnButtonText'), onclick: () => this.actions.click('handleSyncOnButtonClick') }));
  }

  disabled() {
    const t = (name) => this.text('screens/fontsDisabled/' + name);
    const first = el('p', { class: 'mask-title' });
    setLines(first, t('maskDisabledFontsUnaccessible'));
    const second = el('p', { class: 'info' });
    setLines(second, t('maskDisabledByAdministrator'));
    return el('div', { class: 'screen disabled-screen', dataset: { screen: this.screen } },
      first, second,
      el('button', { type: 'button', class: 'link', text: this.text('screens/synced/learnMoreText'),
        onclick: () => this.actions.click('handleFontsLearnMoreClickOnMaskScreen') }));
  }

  synced() {
    const t = (name) => this.text('screens/synced/' + name);
    const list = el('ul', { class: 'rows', id: 'rows', 'aria-label': this.text('tabDisplayName') });
    for (const row of this.rows.values()) list.append(row.element);
    const syncing = el('p', { class: 'syncing-line', id: 'syncing-line', role: 'status' });
    this.fillSyncingLine(syncing);
    return el('div', { class: 'screen synced-screen', dataset: { screen: this.screen } },
      el('div', { class: 'synced-head' },
        el('button', { type: 'button', class: 'primary', text: t('headerBrowseFontsText'),
          onclick: () => this.actions.click('handleAddFontsFromGlyphOnButtonClick') }),
        el('button', { type: 'button', text: t('headerManageFontsText'),
          onclick: () => this.actions.click('handleManageFontsButtonClick') })),
      list, syncing);
  }

  // The line under the rows: a spinner and the agent's count while fonts are syncing.
  fillSyncingLine(line) {
    line.replaceChildren();
    if (this.syncingLine)
      line.append(this.picture(this.text('screens/synced/syncingNSpinnerImgPath'), 'spinner-small'), ' ', this.syncingLine);
  }

  applyRows(data) {
    for (const family of data.children) {
      if (family.localName !== 'fontFamily') continue;
      const name = unescapeHtmlText(childText(family, 'fontFamilyName'));
      const key = name.toLowerCase();
      const state = childText(family, 'state');
      const existing = this.rows.get(key);
      if (state === 'deactivated') {
        // An emptied family: its row goes away.
        if (existing) existing.element.remove();
        this.rows.delete(key);
        continue;
      }
      const element = this.row(name, family, state);
      if (existing) existing.element.replaceWith(element);
      this.rows.set(key, { name, element });
    }
    if (data.querySelector(':scope > syncingFonts')) this.syncingLine = childText(data, 'syncingFonts');
    if (this.screen === 'SyncedScreen' && !this.signedOut) {
      const list = this.root.querySelector('#rows');
      if (list) {
        for (const row of this.rows.values()) if (!row.element.isConnected) list.append(row.element);
        this.fillSyncingLine(this.root.querySelector('#syncing-line'));
      } else {
        this.draw();
      }
    }
  }

  row(name, family, state) {
    const t = (n) => this.text('screens/synced/' + n);
    const status = el('div', { class: 'row-status' });
    if (state === 'activated') {
      status.append(this.picture(t('syncedIconPath'), 'icon'), el('span', { text: t('installedStateText') }));
    } else if (state === 'downloading') {
      status.append(this.picture(t('syncingNSpinnerImgPath'), 'icon spin'));
    } else if (state === 'downloadFailed' || state === 'conflict') {
      status.append(
        this.picture(t('errorIconPath'), 'icon'),
        el('span', { class: 'error-text', text: t(state === 'conflict' ? 'conflictErrorText' : 'downloadFailedText') }),
      );
      if (state === 'downloadFailed')
        status.append(' ', el('button', { type: 'button', class: 'link retry', text: t('retryButtonText'),
          onclick: () => this.actions.click('handleRetryButtonClick', name) }));
      status.append(' ', el('button', { type: 'button', class: 'link learn-more', text: t('learnMoreText'),
        onclick: () => this.actions.click('handleLearnMoreLinkClick', name) }));
    }
    const fonts = el('p', { class: 'fonts' });
    const short = fontSpans(childText(family, 'fontChildrenShortList'));
    const longHtml = childText(family, 'fontChildrenLongList');
    const others = fontSpans(childText(family, 'fontChildrenOthers'));
    fonts.append(short.fragment);
    const fontsBox = el('div', { class: 'row-fonts' }, fonts);
    if (longHtml) {
      const longList = fontSpans(longHtml);
      const full = el('p', { class: 'fonts fonts-all', hidden: true });
      full.append(longList.fragment);
      const toggle = el('button', { type: 'button', class: 'link others', 'aria-expanded': 'false' });
      toggle.append(others.fragment);
      toggle.onclick = () => {
        const open = toggle.getAttribute('aria-expanded') !== 'true';
        toggle.setAttribute('aria-expanded', String(open));
        full.hidden = !open;
        fonts.hidden = open;
      };
      fontsBox.append(full, toggle);
    }
    return el('li', { class: 'row', dataset: { family: name, state } },
      el('div', { class: 'row-head' }, this.familyButton(name, family), status),
      fontsBox);
  }

  familyButton(name, family) {
    const button = el('button', { type: 'button', class: 'family-name link', text: name,
      onclick: () => this.actions.click('fontFamilyNameClick', name) });
    const url = childText(family, 'fontFamilyURL');
    if (url) button.title = url;
    return button;
  }
}
