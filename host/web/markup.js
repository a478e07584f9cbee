// SPDX-License-Identifier: MIT
// The few places where the panel sends HTML rather than text. Everything is
// parsed in an inert document (no scripts run, no pictures load there) and
// checked before any node reaches the page; what fails the check is shown as
// the text it is.

const ROW_CLASSES = new Set(['fontFamilyItemSynced', 'fontFamilyItemSyncing']);

function inert(html) {
  return new DOMParser().parseFromString('<!doctype html><body>' + html, 'text/html').body;
}

// A row's font list: only <span class="fontFamilyItemSynced|fontFamilyItemSyncing">
// with plain text inside. Returns the spans as {text, syncing}, or null when
// the fragment holds anything else.
export function parseFontSpans(html) {
  if (!html) return [];
  const body = inert(html);
  const spans = [];
  for (const node of body.childNodes) {
    if (node.nodeType === Node.TEXT_NODE) {
      if (node.data.trim() !== '') return null;
      continue;
    }
    if (node.nodeType !== Node.ELEMENT_NODE || node.localName !== 'span') return null;
    if (node.attributes.length !== 1 || !node.hasAttribute('class')) return null;
    const cls = node.getAttribute('class');
    if (!ROW_CLASSES.has(cls)) return null;
    for (const child of node.childNodes) {
      if (child.nodeType !== Node.TEXT_NODE) return null;
    }
    spans.push({ text: node.textContent, syncing: cls === 'fontFamilyItemSyncing' });
  }
  return spans;
}

// Builds the spans anew from what was checked; a fragment that failed the
// check is shown as text.
export function fontSpans(html) {
  const fragment = document.createDocumentFragment();
  const spans = parseFontSpans(html);
  if (spans === null) {
    const raw = document.createElement('span');
    raw.className = 'unchecked';
    raw.textContent = html;
    fragment.append(raw);
    return { fragment, spans: [] };
  }
  for (const s of spans) {
    const span = document.createElement('span');
    span.className = s.syncing ? 'fontFamilyItemSyncing' : 'fontFamilyItemSynced';
    span.textContent = s.text;
    fragment.append(span);
  }
  return { fragment, spans };
}

// The family name travels HTML-escaped (once more than XML needs). Decodes it
// when it is escaped text and nothing else; markup that is not escaped stays as
// the characters it is.
export function unescapeHtmlText(text) {
  if (!text.includes('&')) return text;
  const body = inert(text);
  for (const node of body.childNodes) {
    if (node.nodeType !== Node.TEXT_NODE) return text;
  }
  return body.textContent;
}

// Panel texts with line breaks. The dictionary breaks its lines for a wide
// window; in the panel's column a single break would leave one-word lines, so
// it is a space and only a blank line ("<br><br>") starts a new line. Every
// other character is text.
export function setLines(element, text) {
  element.replaceChildren();
  const parts = String(text).split(/((?:<br\s*\/?>|\n)+)/i);
  parts.forEach((part, i) => {
    if (i % 2 === 0) {
      element.append(document.createTextNode(part));
      return;
    }
    const breaks = part.match(/<br\s*\/?>|\n/gi).length;
    if (breaks > 1) element.append(document.createElement('br'));
    else element.append(document.createTextNode(' '));
  });
}
