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

function setConnection(state, text) {
  status.dataset.state = state;
  status.textContent = text;
  document.body.dataset.connection = state;
}

async function run(line) {
  const answer = await connection.step(line);
  if (answer.error) result.textContent = 'Refused: ' + answer.error;
  else if (answer.ok === false) result.textContent = 'Step failed: ' + answer.failure;
  else result.textContent = 'Done: ' + line;
  result.dataset.outcome = answer.ok ? 'ok' : 'failed';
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
panel.onSignedOut = (out) => {
  $('signed-out-note').hidden = !out;
};
const alertDialog = new AlertDialog($('alert'), (n) => run(stepLine('alert-choose', [String(n)])));
const proxyDialog = new ProxyDialog($('proxy'), (fields) => connection.proxyAnswer(fields));
const inspector = new Inspector($('messages'), $('filter'), $('hide-quiet'), $('payload-view'));
const stage = new Stage($('stage'), run);
stage.shutdown.addEventListener('click', async () => {
  stage.shutdown.disabled = true;
  await connection.shutdown();
});
$('open-prefs').addEventListener('click', () => prefs.open());

let instance = '';
const connection = new Connection({
  connected(hello) {
    instance = hello.instance;
    document.body.dataset.instance = instance;
    setConnection('connected', 'Connected as ' + instance);
  },
  lost() {
    setConnection('lost', 'No connection to the container — reconnecting…');
  },
  ended(bye) {
    setConnection('ended', 'The container has shut down.' + (bye.problems ? ' ' + bye.problems : ''));
    stage.shutdown.disabled = true;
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
  state(state) {
    const tray = $('tray');
    tray.dataset.icon = state.icon;
    $('tray-text').textContent = state.icon;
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
window.addEventListener('pagehide', () => connection.leave());
connection.open();
