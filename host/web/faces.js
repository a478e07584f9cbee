// SPDX-License-Identifier: MIT
// Each family's name drawn in its own face. When the agent's library is a
// folder of real fonts, the container serves each face's file
// (/agent/fonts/ID) and names the face that shows each family best
// (/agent/faces). A row's name asks for its face only once the row is on
// screen, and keeps the page's own font while the face loads, and for good
// when it does not.

let faces = null; // Promise of {family: font id}
const loads = new Map(); // font id -> Promise of the face's CSS family name, or null

function facesOfFamilies() {
  faces ??= fetch('/agent/faces', { credentials: 'same-origin' })
    .then((r) => (r.ok ? r.json() : {}))
    .catch(() => ({}));
  return faces;
}

function loadFace(id) {
  if (!loads.has(id)) {
    const name = `fontspanel-face-${id}`;
    const face = new FontFace(name, `url(/agent/fonts/${encodeURIComponent(id)})`);
    loads.set(id, face.load().then((f) => {
      document.fonts.add(f);
      return name;
    }, () => null));
  }
  return loads.get(id);
}

async function draw(element) {
  const family = element.dataset.faceFamily;
  const id = (await facesOfFamilies())[family];
  if (!id) return;
  const name = await loadFace(id);
  if (!name || element.dataset.faceFamily !== family) return;
  // The page's own font stays behind the face, for letters the face lacks.
  element.style.fontFamily = `"${name}", ${getComputedStyle(element).fontFamily}`;
  element.dataset.face = id;
}

const observer = new IntersectionObserver((entries) => {
  for (const entry of entries) {
    if (!entry.isIntersecting) continue;
    observer.unobserve(entry.target);
    draw(entry.target);
  }
});

// The hook for a row: the element that shows the family's name, each time
// the row is filled; only a new family starts over.
export function showInOwnFace(element, family) {
  if (element.dataset.faceFamily === family) return;
  element.dataset.faceFamily = family;
  element.style.fontFamily = '';
  delete element.dataset.face;
  observer.observe(element);
}
