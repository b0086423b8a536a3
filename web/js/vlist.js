// A virtual list or grid: only the rows in view (and a few around them) exist
// in the DOM, so a folder of 100,000 entries scrolls like one of ten.

export const ROW = 32;        // list row height
export const TILE_W = 112;    // grid tile size
export const TILE_H = 120;
const OVERSCAN = 6;

export class VirtualView {
  constructor(scroller, { render, update, key }) {
    this.scroller = scroller;
    this.render = render;    // (item, index) => element
    this.update = update;    // (element, item, index) => void
    this.key = key;          // item => stable key
    this.items = [];
    this.mode = "list";
    this.live = new Map();   // key -> element
    this.spacer = document.createElement("div");
    this.spacer.className = "vspacer";
    this.layer = document.createElement("div");
    this.layer.className = "vlayer";
    this.spacer.append(this.layer);
    scroller.append(this.spacer);
    this.frame = 0;
    scroller.addEventListener("scroll", () => this.schedule(), { passive: true });
    new ResizeObserver(() => this.layout()).observe(scroller);
  }

  get columns() {
    if (this.mode !== "grid") return 1;
    return Math.max(1, Math.floor((this.scroller.clientWidth - 16) / TILE_W));
  }

  get rowHeight() { return this.mode === "grid" ? TILE_H : ROW; }

  setItems(items) {
    this.items = items;
    for (const el of this.live.values()) el.remove();
    this.live.clear();
    this.layout();
  }

  setMode(mode) {
    if (mode === this.mode) return;
    this.mode = mode;
    this.scroller.dataset.mode = mode;
    for (const el of this.live.values()) el.remove();
    this.live.clear();
    this.layout();
  }

  layout() {
    const rows = Math.ceil(this.items.length / this.columns);
    this.spacer.style.height = `${rows * this.rowHeight + 8}px`;
    this.draw();
  }

  schedule() {
    if (this.frame) return;
    // A scroll moves no item: only those coming into view are drawn.
    this.frame = requestAnimationFrame(() => { this.frame = 0; this.draw(false); });
  }

  range() {
    const h = this.rowHeight;
    const cols = this.columns;
    const first = Math.max(0, Math.floor(this.scroller.scrollTop / h) - OVERSCAN);
    const last = Math.ceil((this.scroller.scrollTop + this.scroller.clientHeight) / h) + OVERSCAN;
    return [first * cols, Math.min(this.items.length, last * cols)];
  }

  // `all`: the items already drawn are brought up to date as well (their
  // state or place may have changed), not only those coming into view.
  draw(all = true) {
    const [from, to] = this.range();
    const cols = this.columns;
    const wanted = new Map();
    for (let i = from; i < to; i += 1) {
      const item = this.items[i];
      const k = this.key(item);
      let el = this.live.get(k);
      if (el && !all) {
        wanted.set(k, el);
        continue;
      }
      if (!el) {
        el = this.render(item, i);
        this.layer.append(el);
      }
      el.dataset.index = i;
      const row = Math.floor(i / cols);
      const col = i % cols;
      el.style.transform = this.mode === "grid"
        ? `translate(${8 + col * TILE_W}px, ${row * TILE_H}px)`
        : `translateY(${row * ROW}px)`;
      this.update(el, item, i);
      wanted.set(k, el);
    }
    for (const [k, el] of this.live) if (!wanted.has(k)) el.remove();
    this.live = wanted;
  }

  // Repaint the rows in view after a change of selection or focus.
  refresh() { this.draw(); }

  elementAt(index) {
    const item = this.items[index];
    return item === undefined ? null : this.live.get(this.key(item)) || null;
  }

  // Top offset of an item inside the scrolled content.
  offsetOf(index) {
    const cols = this.columns;
    return { top: Math.floor(index / cols) * this.rowHeight, left: this.mode === "grid" ? 8 + (index % cols) * TILE_W : 0 };
  }

  scrollIntoView(index) {
    const { top } = this.offsetOf(index);
    const h = this.rowHeight;
    const s = this.scroller;
    if (top < s.scrollTop) s.scrollTop = top;
    else if (top + h > s.scrollTop + s.clientHeight) s.scrollTop = top + h - s.clientHeight;
    this.draw();
  }

  // How many items one page of scrolling moves over.
  get pageSize() {
    return Math.max(1, Math.floor(this.scroller.clientHeight / this.rowHeight)) * this.columns;
  }
}
