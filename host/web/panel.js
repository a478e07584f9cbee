// SPDX-License-Identifier: MIT
// The user interface applet "FontsPanel_UI": draws what the panel sends —
// INIT (texts and pictures of every screen), SWITCH_SCREEN, the rows of
// UPDATE_SYNCED_SCREEN, SIGNOUT and the preferences tab — and sends the
// person's clicks back as the properties the panel registered.
//
// Rows are kept by family and changed in place, in the panel's order, so the
// focus, the scroll position and an open "+N Others" survive every update;
// each screen is built once per INIT and put back as it was left.

import { el, parseXml } from './dom.js';
import { showInOwnFace } from './faces.js';
import { fontSpans, setLines, unescapeHtmlText } from './markup.js';
import { WindowedList } from './rows.js';

const SCREENS = {
  WelcomeScreen: 'welcome',
  StartSyncScreen: 'startSync',
  SyncedScreen: 'synced',
  SyncOffScreen: 'syncOff',
  DisabledScreen: 'fontsDisabled',
  WaitingScreen: 'waiting',
};

// A row's state as its class names it; screen readers hear the same name.
const STATE_CLASS = { activated: 'synced', downloading: 'syncing', downloadFailed: 'failed', conflict: 'conflict' };

function childText(node, name) {
  if (!node) return '';
  for (const child of node.children) if (child.localName === name) return child.textContent;
  return '';
}

// A family's key and place as the panel's family map has them: names compare
// by UTF-16 unit after folding case, so "quill" and "Quill" are one family.
export function foldName(name) {
  let out = '';
  for (const unit of name) {
    if (unit.length === 1) {
      const lower = unit.toLowerCase();
      out += lower.length === 1 ? lower : unit;
    } else {
      out += unit; // a surrogate pair: towlower leaves its halves alone
    }
  }
  return out;
}

const count = (n) => n.toLocaleString('en-US');

const FIELDS = ['name', 'state', 'url', 'shortHtml', 'longHtml', 'othersHtml'];

function family(name, state, url, shortHtml, longHtml, othersHtml) {
  return { name: unescapeHtmlText(name), state, url, shortHtml, longHtml, othersHtml };
}

// The rows of an UPDATE_SYNCED_SCREEN document: {families, syncing (null
// when the document has no syncing line)}, or null when it is not XML.
export function readRows(payload) {
  return readRowsFast(payload) || readRowsDom(payload);
}

export function readRowsDom(payload) {
  const doc = parseXml(payload);
  if (!doc) return null;
  const data = doc.documentElement;
  const families = [];
  for (const f of data.children) {
    if (f.localName !== 'fontFamily') continue;
    families.push(family(childText(f, 'fontFamilyName'), childText(f, 'state'), childText(f, 'fontFamilyURL'),
      childText(f, 'fontChildrenShortList'), childText(f, 'fontChildrenLongList'), childText(f, 'fontChildrenOthers')));
  }
  return { families, syncing: data.querySelector(':scope > syncingFonts') ? childText(data, 'syncingFonts') : null };
}

const ENTITIES = { lt: '<', gt: '>', amp: '&', quot: '"', apos: "'" };
function xmlText(raw) {
  if (!raw.includes('&')) return raw;
  // The five named entities, the common case, with the native replace; "&amp;" last.
  if (!/&(?!(?:lt|gt|amp|quot|apos);)/.test(raw))
    return raw.replaceAll('&lt;', '<').replaceAll('&gt;', '>').replaceAll('&quot;', '"').replaceAll('&apos;', "'").replaceAll('&amp;', '&');
  let bad = false;
  const text = raw.replace(/&(#x[0-9a-fA-F]+|#[0-9]+|[a-z]+);|&/g, (all, name) => {
    if (name === undefined) bad = true;
    else if (name[0] !== '#') return ENTITIES[name] ?? ((bad = true), '');
    else return String.fromCodePoint(name[1] === 'x' ? parseInt(name.slice(2), 16) : parseInt(name.slice(1), 10));
    return '';
  });
  return bad ? null : text;
}

// With thousands of families the browser's XML parser is the slow part of a
// full update; the panel's row documents are plain (elements with text, no
// attributes), so a small reader takes them, and leaves anything else to
// the parser.
export function readRowsFast(payload) {
  const token = /\s*(?:<\?xml[^>]*\?>)?\s*<(\w+)>/y;
  const head = token.exec(payload);
  if (!head) return null;
  const root = head[1];
  const part = /\s*(?:<(\w+)\/>|<(\w+)>([^<]*)<\/(\w+)>|<(\w+)>|<\/(\w+)>)/y;
  part.lastIndex = token.lastIndex;
  const families = [];
  let syncing = null;
  let current = null;
  for (;;) {
    const m = part.exec(payload);
    if (!m) return null;
    if (m[1] !== undefined || m[2] !== undefined) {
      const name = m[1] ?? m[2];
      if (m[2] !== undefined && m[2] !== m[4]) return null;
      const text = m[1] !== undefined ? '' : xmlText(m[3]);
      if (text === null) return null;
      if (current) current[name] = text;
      else if (name === 'syncingFonts') syncing = text;
    } else if (m[5] !== undefined) {
      if (current || m[5] !== 'fontFamily') return null;
      current = {};
    } else if (current && m[6] === 'fontFamily') {
      families.push(family(current.fontFamilyName || '', current.state || '', current.fontFamilyURL || '',
        current.fontChildrenShortList || '', current.fontChildrenLongList || '', current.fontChildrenOthers || ''));
      current = null;
    } else if (!current && m[6] === root) {
      return /^\s*$/.test(payload.slice(part.lastIndex)) ? { families, syncing } : null;
    } else {
      return null;
    }
  }
}

export class Panel {
  constructor(root, actions) {
    this.root = root;
    this.actions = actions; // {click(property, family)}
    this.texts = null; // INIT, by path: "screens/welcome/headerText"
    this.textsKey = '';
    this.screen = '';
    this.shown = ''; // the view in the document: a screen name or "signedOut"
    this.views = new Map(); // view name -> its element, built once per INIT
    this.rows = new Map(); // folded family name -> row
    this.order = []; // folded names, in the panel's order
    this.query = '';
    this.syncingLine = '';
    this.signedOut = false;
    this.prefs = {};
    this.disabled = false;
    this.onPrefs = () => {};
    this.onTitle = () => {};
    this.list = null; // the synced screen's WindowedList
  }

  text(path) {
    return (this.texts && this.texts.get(path)) || '';
  }

  // A message the panel sent to the user interface.
  receive(name, payload) {
    const doc = name === 'UPDATE_SYNCED_SCREEN' ? null : parseXml(payload);
    if (name === 'INIT') {
      if (!doc) return;
      // A reconnect sends the same INIT again: what is drawn stays.
      if (payload !== this.textsKey) {
        this.textsKey = payload;
        this.texts = new Map();
        const walk = (node, prefix) => {
          for (const child of node.children) {
            const path = prefix ? prefix + '/' + child.localName : child.localName;
            if (child.children.length) walk(child, path);
            else this.texts.set(path, child.textContent);
          }
        };
        walk(doc.documentElement, '');
        this.views.clear();
        this.list = null;
        this.shown = '';
      }
      this.signedOut = false;
      this.onTitle(this.text('tabDisplayName'));
      this.show();
    } else if (name === 'SWITCH_SCREEN') {
      if (!doc) return;
      this.screen = childText(doc.documentElement, 'screen');
      this.signedOut = false;
      this.show();
    } else if (name === 'UPDATE_SYNCED_SCREEN') {
      // A reconnect sends the same rows again.
      if (payload === this.lastRows) return;
      const rows = readRows(payload);
      if (!rows) return;
      this.lastRows = payload;
      this.applyRows(rows);
    } else if (name === 'SIGNOUT') {
      this.rows.clear();
      this.order = [];
      this.lastRows = '';
      this.syncingLine = '';
      this.prefs = {};
      this.signedOut = true;
      if (this.list) this.refreshList();
      this.onPrefs(this.prefs, false);
      this.show();
    } else if (name === 'CreatePrefView' || name === 'ShowingPreferences') {
      if (name === 'CreatePrefView') this.prefs = {};
      if (doc) for (const child of doc.documentElement.children) this.prefs[child.localName] = child.textContent;
      this.onPrefs(this.prefs, name === 'CreatePrefView');
    }
  }

  // Puts the current screen in the panel; the same screen again changes nothing.
  show() {
    const name = !this.texts ? '' : this.signedOut ? 'signedOut' : SCREENS[this.screen] ? this.screen : '';
    this.root.dataset.screen = this.signedOut ? 'signedOut' : this.screen;
    if (name === this.shown) return;
    const before = this.views.get(this.shown);
    const hadFocus = this.root.contains(document.activeElement);
    if (before && this.list && this.shown === 'SyncedScreen') this.syncedScroll = this.list.scroller.scrollTop;
    this.shown = name;
    if (!name) {
      this.root.replaceChildren();
      return;
    }
    let view = this.views.get(name);
    if (!view) {
      view = this.build(name);
      this.views.set(name, view);
    }
    this.root.replaceChildren(view);
    if (name === 'SyncedScreen' && this.list) {
      this.list.scroller.scrollTop = this.syncedScroll || 0;
      this.list.render();
    }
    // Focus was on the screen that went away: it goes to the new screen's heading.
    if (hadFocus) view.querySelector('[data-focus-target]')?.focus();
    if (this.disabled) this.setDisabled(true);
  }

  build(name) {
    if (name === 'signedOut') return this.signedOutView();
    const key = SCREENS[name];
    if (name === 'WelcomeScreen' || name === 'StartSyncScreen') return this.hero(key);
    if (name === 'WaitingScreen') return this.waiting();
    if (name === 'SyncOffScreen') return this.syncOff();
    if (name === 'DisabledScreen') return this.disabledScreen();
    return this.synced();
  }

  picture(path, cls, alt = '') {
    // The paths are relative to the page, as the panel means them.
    return el('img', { src: path, alt, class: cls });
  }

  screenBox(cls, ...children) {
    return el('div', { class: 'screen ' + cls, dataset: { screen: this.screen } }, ...children);
  }

  heading(tag, props) {
    return el(tag, { ...props, tabIndex: -1, dataset: { focusTarget: '' } });
  }

  hero(key) {
    const t = (name) => this.text('screens/' + key + '/' + name);
    const info = el('p', { class: 'info' });
    setLines(info, t('infoText'));
    return this.screenBox('hero-screen',
      el('div', { class: 'hero' }, this.picture(t('heroImgPath'), 'hero-img'), this.heading('h2', { class: 'hero-text', text: t('headerText') })),
      el('ul', { class: 'points' }, ...['point1', 'point2', 'point3'].map((p) => el('li', { text: t('bulletPoints/' + p) }))),
      info,
      el('button', {
        type: 'button', class: 'primary', text: t('syncButtonText'), id: 'sync-button',
        onclick: () => this.actions.click('handleBrowseGlyphOnButtonClick'),
      }),
      el('p', { class: 'footer' }, el('span', { text: t('footerText') }), ' ', el('button', {
        type: 'button', class: 'link', text: t('footerLink'), onclick: () => this.actions.click('handleFooterLinkClick'),
      })));
  }

  // The panel sends no words for waiting; the page says what it waits for.
  waiting() {
    return this.screenBox('waiting-screen',
      this.picture(this.text('screens/waiting/waitingBlueSpinnerPath'), 'spinner-big'),
      this.heading('h2', { class: 'waiting-title', text: 'Waiting for the font sync agent…', lang: 'en' }),
      el('p', { class: 'info', lang: 'en', text: 'The panel asked the sync agent to change the sync setting and shows the fonts once it answers.' }));
  }

  signedOutView() {
    return el('div', { class: 'screen signed-out-screen', dataset: { screen: 'signedOut' }, lang: 'en' },
      this.heading('h2', { text: 'Signed out' }),
      el('p', { class: 'info', text: 'The panel cleared its page when the user signed out. Sign in (Account, on the stage) to see the fonts again.' }));
  }

  syncOff() {
    const t = (name) => this.text('screens/syncOff/' + name);
    const description = el('p', { class: 'info' });
    setLines(description, t('syncOffDescription'));
    return this.screenBox('syncoff-screen',
      this.picture(t('syncOffImagePath'), 'pause-img'),
      this.heading('h2', { text: t('syncOffTitle') }),
      description,
      el('button', { type: 'button', class: 'primary', text: t('synOnButtonText'), onclick: () => this.actions.click('handleSyncOnButtonClick') }));
  }

  disabledScreen() {
    const t = (name) => this.text('screens/fontsDisabled/' + name);
    const first = this.heading('h2', { class: 'mask-title' });
    setLines(first, t('maskDisabledFontsUnaccessible'));
    const second = el('p', { class: 'info' });
    setLines(second, t('maskDisabledByAdministrator'));
    return this.screenBox('disabled-screen',
      first, second,
      el('button', { type: 'button', class: 'link', text: this.text('screens/synced/learnMoreText'),
        onclick: () => this.actions.click('handleFontsLearnMoreClickOnMaskScreen') }));
  }

  synced() {
    const t = (name) => this.text('screens/synced/' + name);
    const list = el('ul', { class: 'rows', id: 'rows', 'aria-label': this.text('tabDisplayName') });
    const scroller = el('div', { class: 'rows-scroller', id: 'rows-scroller' }, list);
    this.syncingBox = el('p', { class: 'syncing-line', id: 'syncing-line' });
    this.fillSyncingLine();
    const search = el('input', { type: 'search', id: 'family-search', class: 'family-search', autocomplete: 'off',
      placeholder: 'Family name', 'aria-describedby': 'family-count', value: this.query });
    search.addEventListener('input', () => {
      this.query = search.value;
      this.refreshList();
    });
    this.countBox = el('p', { class: 'family-count', id: 'family-count', lang: 'en' });
    this.list = new WindowedList(scroller, list, (key) => this.rowElement(this.rows.get(key)));
    this.refreshList();
    return this.screenBox('synced-screen',
      this.heading('h2', { class: 'visually-hidden', text: this.text('tabDisplayName') }),
      el('div', { class: 'synced-head' },
        el('button', { type: 'button', class: 'primary', text: t('headerBrowseFontsText'),
          onclick: () => this.actions.click('handleAddFontsFromGlyphOnButtonClick') }),
        el('button', { type: 'button', text: t('headerManageFontsText'),
          onclick: () => this.actions.click('handleManageFontsButtonClick') })),
      el('div', { class: 'family-filter', lang: 'en' },
        el('label', { for: 'family-search', text: 'Find a family' }), search, this.countBox),
      this.syncingBox,
      scroller);
  }

  // The families the search lets through, and how many of how many.
  refreshList() {
    if (!this.list) return;
    const q = foldName(this.query.trim());
    const keys = q ? this.order.filter((k) => k.includes(q)) : this.order;
    this.list.setKeys(keys);
    const all = this.order.length;
    this.countBox.textContent = q ? `${count(keys.length)} of ${count(all)} families` : `${count(all)} ${all === 1 ? 'family' : 'families'}`;
  }

  // The line over the rows: a spinner and the agent's count while fonts are syncing.
  fillSyncingLine() {
    const line = this.syncingBox;
    if (!line) return;
    line.replaceChildren();
    line.hidden = !this.syncingLine;
    if (this.syncingLine)
      line.append(this.picture(this.text('screens/synced/syncingNSpinnerImgPath'), 'spinner-small'), ' ', this.syncingLine);
  }

  // Where a family goes: the panel's lists come in its map order, and a family
  // that arrives later goes where that order puts it.
  place(key) {
    let lo = 0;
    let hi = this.order.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (this.order[mid] < key) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  applyRows({ families, syncing }) {
    let orderChanged = false;
    for (const fields of families) {
      const key = foldName(fields.name);
      const existing = this.rows.get(key);
      if (fields.state === 'deactivated') {
        // An emptied family: its row goes away.
        if (existing) {
          this.rows.delete(key);
          this.order.splice(this.place(key), 1);
          this.list?.forget(key);
          orderChanged = true;
        }
        continue;
      }
      if (existing) {
        const same = FIELDS.every((f) => existing[f] === fields[f]);
        if (same) continue;
        Object.assign(existing, fields);
        const element = this.list?.element(key);
        if (element) {
          this.fillRow(existing, element);
          this.list.changed(key);
        }
      } else {
        this.rows.set(key, { key, open: false, ...fields });
        // The panel's lists come in its order: a family after the last one is the common case.
        const last = this.order.length ? this.order[this.order.length - 1] : null;
        if (last === null || last < key) this.order.push(key);
        else this.order.splice(this.place(key), 0, key);
        orderChanged = true;
      }
    }
    if (syncing !== null) {
      this.syncingLine = syncing;
      this.fillSyncingLine();
    }
    if (orderChanged) this.refreshList();
  }

  // A row's element with the parts that change kept at hand; fillRow writes them.
  rowElement(row) {
    const parts = {
      family: el('button', { type: 'button', class: 'family-name link',
        onclick: () => this.actions.click('fontFamilyNameClick', row.name) }),
      status: el('div', { class: 'row-status' }),
      fonts: el('p', { class: 'fonts fonts-short' }),
      all: el('p', { class: 'fonts fonts-all' }),
      toggle: el('button', { type: 'button', class: 'link others' }),
      retry: el('button', { type: 'button', class: 'link retry',
        onclick: () => this.actions.click('handleRetryButtonClick', row.name) }),
      learn: el('button', { type: 'button', class: 'link learn-more',
        onclick: () => this.actions.click('handleLearnMoreLinkClick', row.name) }),
    };
    parts.toggle.onclick = () => {
      row.open = !row.open;
      this.fillOthers(row, parts);
      this.list.changed(row.key);
    };
    const li = el('li', { class: 'row' },
      el('div', { class: 'row-head' }, parts.family, parts.status),
      el('div', { class: 'row-fonts' }, parts.fonts, parts.all, parts.toggle));
    li.parts = parts;
    row.filled = null;
    this.fillRow(row, li);
    return li;
  }

  // Writes a row's content into its element, changing only what changed; it
  // runs when the element is built and on every update of the family, so
  // whatever is drawn per family hooks in here.
  fillRow(row, li) {
    const p = li.parts;
    const t = (n) => this.text('screens/synced/' + n);
    const stateClass = STATE_CLASS[row.state] || 'unknown';
    li.className = 'row state-' + stateClass;
    li.dataset.family = row.name;
    li.dataset.state = row.state;
    if (p.family.textContent !== row.name) p.family.textContent = row.name;
    showInOwnFace(p.family, row.name);
    if (row.url) p.family.title = row.url;
    else p.family.removeAttribute('title');

    // The status keeps its buttons, so one that stays keeps the focus; when
    // the focused one goes, the family's name takes the focus.
    const focused = p.status.contains(document.activeElement) ? document.activeElement : null;
    const status = [];
    const name = el('span', { class: 'state-name' });
    if (stateClass === 'synced') {
      status.push(this.picture(t('syncedIconPath'), 'icon'));
      name.textContent = t('installedStateText') || 'synced';
    } else if (stateClass === 'syncing') {
      status.push(this.picture(t('syncingNSpinnerImgPath'), 'icon spin'));
      name.textContent = 'Syncing';
      name.lang = 'en';
      name.classList.add('visually-hidden');
    } else if (stateClass === 'failed' || stateClass === 'conflict') {
      name.classList.add('error-text');
      name.textContent = t(stateClass === 'conflict' ? 'conflictErrorText' : 'downloadFailedText');
      // The icon and its text wrap as one.
      status.push(el('span', { class: 'error-label' }, this.picture(t('errorIconPath'), 'icon'), name));
    }
    if (stateClass !== 'failed' && stateClass !== 'conflict') status.push(name);
    if (stateClass === 'failed') {
      p.retry.textContent = t('retryButtonText');
      status.push(p.retry);
    }
    if (stateClass === 'failed' || stateClass === 'conflict') {
      p.learn.textContent = t('learnMoreText');
      status.push(p.learn);
    }
    for (const child of [...p.status.childNodes]) if (!status.includes(child)) child.remove();
    status.forEach((node, i) => {
      if (p.status.childNodes[i] !== node) p.status.insertBefore(node, p.status.childNodes[i] || null);
    });
    if (focused && !focused.isConnected) p.family.focus();

    const filled = row.filled || {};
    if (filled.shortHtml !== row.shortHtml) p.fonts.replaceChildren(fontSpans(row.shortHtml).fragment);
    if (filled.longHtml !== row.longHtml) p.all.replaceChildren(fontSpans(row.longHtml).fragment);
    if (filled.othersHtml !== row.othersHtml) {
      p.toggle.replaceChildren(el('span', { class: 'chevron', 'aria-hidden': 'true' }), fontSpans(row.othersHtml).fragment);
    }
    row.filled = { shortHtml: row.shortHtml, longHtml: row.longHtml, othersHtml: row.othersHtml };
    this.fillOthers(row, p);
    if (this.disabled) for (const b of li.querySelectorAll('button')) b.disabled = true;
  }

  fillOthers(row, p) {
    const has = !!row.longHtml;
    const open = has && row.open;
    p.toggle.hidden = !has;
    p.toggle.setAttribute('aria-expanded', String(open));
    p.all.hidden = !open;
    p.fonts.hidden = open;
  }

  // A panel whose container is gone: nothing can be pressed.
  setDisabled(disabled) {
    this.disabled = disabled;
    for (const b of this.root.querySelectorAll('button, input')) b.disabled = disabled;
  }
}
