// SPDX-License-Identifier: MIT
// The live page: one user interface instance of the panel, the container's
// windows around it, the stage and the inspector, wired to the container.

import { Connection, stepLine } from './connection.js';
import { AlertDialog, PrefsDialog, ProxyDialog } from './dialogs.js';
import { Inspector } from './inspector.js';
import { Panel } from './panel.js';
import { Stage } from './stage.js';

const $ = (id) => document.getElementById(id);
const status = $('connection');
const result = $('stage-result');
let connectionText = 'Connecting to the container…';

// The status line says how the container is and, after it, what became of a
// step that did not go through; a step that went through says so on the stage.
function setConnection(state, text) {
  status.dataset.state = state;
  connectionText = text;
  status.textContent = text;
  document.body.dataset.connection = state;
}

async function run(line) {
  const answer = await connection.step(line);
  if (answer.error) result.textContent = 'Refused: ' + answer.error;
  else if (answer.ok === false) result.textContent = 'Step failed: ' + answer.failure;
  else result.textContent = 'Done: ' + line;
  result.dataset.outcome = answer.ok ? 'ok' : 'failed';
  const said = answer.ok ? connectionText : connectionText + ' ' + result.textContent;
  if (status.textContent !== said) status.textContent = said;
  return answer;
}

const panel = new Panel($('panel'), {
  click: (property, family) => run(stepLine('click', [property], family === undefined ? {} : { family })),
});
const prefs = new PrefsDialog($('prefs'), {
  open: async () => {
    for (const line of ['prefs-metadata', 'prefs-view', 'prefs-showing']) await run(line);
  },
  pref: (action, value) => run(stepLine('pref-ui', [action, value])),
});
panel.onPrefs = (values) => prefs.update(values);
panel.onTitle = (title) => {
  $('tab-title').textContent = title;
  document.title = title + ' — live panel';
};
const alertDialog = new AlertDialog($('alert'), (n) => run(stepLine('alert-choose', [String(n)])), () => run('alert-dismiss'));
const proxyDialog = new ProxyDialog($('proxy'), (fields) => connection.proxyAnswer(fields));
const inspector = new Inspector($('messages'), $('filter'), $('hide-quiet'), $('payload-view'));
const stage = new Stage($('stage'), run);
stage.shutdown.addEventListener('click', async () => {
  stage.shutdown.disabled = true;
  await connection.shutdown();
});
$('open-prefs').addEventListener('click', () => prefs.open());

// With the container gone nothing on the page can reach it: every control
// that would talk to it is disabled, and the dialogs close.
function setLive(live) {
  document.body.toggleAttribute('data-offline', !live);
  for (const part of document.querySelectorAll('.container-window, .stage, dialog')) {
    for (const control of part.querySelectorAll('button, input, select, textarea')) {
      if (!live && !control.disabled) {
        control.disabled = true;
        control.dataset.offline = '';
      } else if (live && 'offline' in control.dataset) {
        control.disabled = false;
        delete control.dataset.offline;
      }
    }
  }
  panel.setDisabled(!live);
  if (!live) for (const d of document.querySelectorAll('dialog[open]')) d.close();
}

const TRAY_WORDS = { normal: 'Fonts idle', sync: 'Fonts syncing' };

let instance = '';
const connection = new Connection({
  connected(hello) {
    instance = hello.instance;
    document.body.dataset.instance = instance;
    setConnection('connected', 'Connected as ' + instance);
    if (document.body.hasAttribute('data-offline')) setLive(true);
  },
  lost() {
    setConnection('lost', 'No connection to the container — reconnecting…');
  },
  down() {
    if (status.dataset.state !== 'ended') setConnection('ended', 'The container has shut down.');
    setLive(false);
  },
  ended(bye) {
    setConnection('ended', 'The container has shut down.' + (bye.problems ? ' ' + bye.problems : ''));
    setLive(false);
  },
  restarted(origin) {
    setConnection('restarted', `The container restarted: open the new address (${origin}/?token=… as it printed).`);
    setLive(false);
  },
  ui(message) {
    panel.receive(message.name, message.payload);
  },
  trace(event) {
    inspector.add(event);
    if (event.kind === 'reply' && event.name === 'GetPreferencesMetadata' && event.reply) {
      const doc = new DOMParser().parseFromString(event.reply, 'application/xml');
      const tab = doc.querySelector('tabName');
      if (tab) prefs.setTabName(tab.textContent);
    }
  },
  fonts(diff) {
    stage.fonts(diff);
  },
  state(state) {
    const tray = $('tray');
    tray.dataset.icon = state.icon;
    $('tray-text').textContent = TRAY_WORDS[state.icon] || state.icon;
    // The panel's texts are in the container's locale; the page around them stays English.
    if (state.locale) {
      const lang = state.locale.replace('_', '-');
      for (const id of ['panel', 'tab-title', 'alert', 'prefs-body', 'prefs-tab']) $(id).lang = lang;
    }
    alertDialog.show(state.alert || null);
    proxyDialog.show(state.proxyDialog);
    const opened = state.opened.length ? state.opened[state.opened.length - 1] : '';
    $('opened-note').hidden = !opened;
    $('opened-url').textContent = opened;
    $('opened-note').dataset.count = state.openedCount;
    inspector.ledger(state.ledger, $('ledger'));
    stage.update(state);
  },
});
// For the tests and the console: the page's parts, read-only by convention.
window.livePage = { panel, stage, inspector };
window.addEventListener('pagehide', () => connection.leave());
connection.open();
