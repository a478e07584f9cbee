// SPDX-License-Identifier: MIT
// A windowed list: of thousands of rows only those near the visible part of
// the scroller are in the document, each placed at its offset. Heights are
// measured once a row has been drawn and estimated before; the row that holds
// the focus stays in the document wherever it is, so focus survives scrolling
// and updates.

const ESTIMATE = 56; // px, a one-line family row
const OVERSCAN = 400; // px drawn above and below the visible part

export class WindowedList {
  // build(key) -> element for a key; the caller keeps its content up to date.
  constructor(scroller, list, build) {
    this.scroller = scroller;
    this.list = list;
    this.build = build;
    this.keys = []; // what is shown, in order
    this.index = new Map(); // key -> position in keys
    this.heights = new Map(); // key -> measured px
    this.offsets = null; // Float64Array, keys.length + 1; null when stale
    this.drawn = new Map(); // key -> element in the document
    this.frame = 0;
    this.width = 0;
    scroller.addEventListener('scroll', () => this.schedule(), { passive: true });
    new ResizeObserver(() => {
      // Another width wraps text differently: what was measured no longer holds.
      if (scroller.clientWidth !== this.width) {
        this.width = scroller.clientWidth;
        this.heights.clear();
        this.offsets = null;
      }
      this.schedule();
    }).observe(scroller);
  }

  setKeys(keys) {
    this.keys = keys;
    this.index = new Map(keys.map((k, i) => [k, i]));
    this.offsets = null;
    this.schedule();
  }

  // A drawn row changed its content, so maybe its height.
  changed(key) {
    if (this.drawn.has(key)) {
      this.heights.delete(key);
      this.offsets = null;
      this.schedule();
    }
  }

  // Forgets a row's element (it is built anew when next shown).
  forget(key) {
    const element = this.drawn.get(key);
    if (element) element.remove();
    this.drawn.delete(key);
    this.heights.delete(key);
  }

  element(key) {
    return this.drawn.get(key) || null;
  }

  schedule() {
    if (this.frame) return;
    this.frame = requestAnimationFrame(() => {
      this.frame = 0;
      this.render();
    });
  }

  computeOffsets() {
    const n = this.keys.length;
    const offsets = new Float64Array(n + 1);
    for (let i = 0; i < n; ++i) offsets[i + 1] = offsets[i] + (this.heights.get(this.keys[i]) ?? ESTIMATE);
    this.offsets = offsets;
  }

  // The first position whose row ends below y.
  find(y) {
    const o = this.offsets;
    let lo = 0;
    let hi = this.keys.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (o[mid + 1] <= y) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  // Brings a row into view (and into the document); returns its element.
  reveal(key) {
    const i = this.index.get(key);
    if (i === undefined) return null;
    if (!this.offsets) this.computeOffsets();
    const top = this.offsets[i];
    const bottom = this.offsets[i + 1];
    const s = this.scroller;
    if (top < s.scrollTop) s.scrollTop = top;
    else if (bottom > s.scrollTop + s.clientHeight) s.scrollTop = bottom - s.clientHeight;
    this.render();
    return this.drawn.get(key) || null;
  }

  render() {
    if (this.frame) {
      cancelAnimationFrame(this.frame);
      this.frame = 0;
    }
    if (!this.list.isConnected) return;
    if (!this.offsets) this.computeOffsets();
    const s = this.scroller;
    // The first row in view and how far the view starts into it: kept where it
    // is when rows above it change height.
    const anchorIndex = this.keys.length ? Math.min(this.find(s.scrollTop), this.keys.length - 1) : -1;
    const anchorKey = anchorIndex >= 0 ? this.keys[anchorIndex] : null;
    const anchorDelta = anchorIndex >= 0 ? s.scrollTop - this.offsets[anchorIndex] : 0;

    const wanted = this.place(s.scrollTop, s.clientHeight || 600);
    // Measure what was drawn; a second placement settles the offsets.
    let remeasured = false;
    for (const key of wanted) {
      const h = this.drawn.get(key).offsetHeight;
      if (h && h !== this.heights.get(key)) {
        this.heights.set(key, h);
        remeasured = true;
      }
    }
    if (remeasured) {
      this.computeOffsets();
      if (anchorKey !== null && this.index.has(anchorKey)) {
        const top = this.offsets[this.index.get(anchorKey)] + anchorDelta;
        if (Math.abs(top - s.scrollTop) >= 1) s.scrollTop = top;
      }
      this.place(s.scrollTop, s.clientHeight || 600);
    }
  }

  // Puts the rows of [top - overscan, top + height + overscan] (and the focused
  // one) in the document, in order, at their offsets. Returns their keys.
  place(top, height) {
    const n = this.keys.length;
    const wanted = [];
    if (n) {
      let i = this.find(Math.max(0, top - OVERSCAN));
      const end = top + height + OVERSCAN;
      for (; i < n && this.offsets[i] < end; ++i) wanted.push(this.keys[i]);
    }
    const focused = document.activeElement && this.list.contains(document.activeElement)
      ? document.activeElement.closest('[data-key]')?.dataset.key : undefined;
    if (focused !== undefined && this.index.has(focused) && !wanted.includes(focused)) {
      wanted.push(focused);
      wanted.sort((a, b) => this.index.get(a) - this.index.get(b));
    }
    const keep = new Set(wanted);
    for (const [key, element] of this.drawn) {
      if (!keep.has(key)) {
        element.remove();
        this.drawn.delete(key);
      }
    }
    let previous = null;
    for (const key of wanted) {
      let element = this.drawn.get(key);
      if (!element) {
        element = this.build(key);
        element.dataset.key = key;
        this.drawn.set(key, element);
      }
      const i = this.index.get(key);
      element.style.top = this.offsets[i] + 'px';
      element.setAttribute('aria-posinset', String(i + 1));
      element.setAttribute('aria-setsize', String(n));
      const next = previous ? previous.nextSibling : this.list.firstChild;
      if (element !== next) this.list.insertBefore(element, next);
      previous = element;
    }
    this.list.style.height = this.offsets[n] + 'px';
    return wanted;
  }
}
