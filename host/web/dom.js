// SPDX-License-Identifier: MIT
// Small helpers for building the page and reading the panel's documents,
// shared by its parts.

// An element with its properties and children. "class", "text", "dataset" and
// "for" are set as their names say; ARIA, role, alt, src and type go in as the
// attributes written (a picture's path stays relative to the page); everything
// else (handlers, value, hidden, id...) is set as a property.
export function el(tag, props = {}, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(props)) {
    if (key === 'class') node.className = value;
    else if (key === 'text') node.textContent = value;
    else if (key === 'dataset') Object.assign(node.dataset, value);
    else if (key === 'for') node.htmlFor = value;
    else if (key.startsWith('aria-') || key === 'role' || key === 'alt' || key === 'src' || key === 'type')
      node.setAttribute(key, value);
    else node[key] = value;
  }
  node.append(...children);
  return node;
}

// An XML document, or null when the text is not one.
export function parseXml(text) {
  const doc = new DOMParser().parseFromString(text, 'application/xml');
  return doc.querySelector('parsererror') ? null : doc;
}
