// Dragging with the mouse: items of the open folder onto a folder of the
// list, a place or a server; files from another program onto the place under
// the pointer; and the rubber band that selects by sweeping over empty space.

import { on } from "./bridge.js";
import { $, h } from "./dom.js";
import * as fmt from "./format.js";
import * as folder from "./folder.js";
import * as sidebar from "./sidebar.js";
import { server as serverById } from "./state.js";
import { ROW, TILE_H, TILE_W } from "./vlist.js";

// How far the mouse moves, pressed, before a press becomes a drag.
const THRESHOLD = 5;

let shown = null;     // the element that carries the highlight
let press = null;     // a press on an item: {x, y}
let drag = null;      // a drag of items: {items, from, ghost, target}
let band = null;      // a rubber band: {x, y, base, el}
let outside = null;   // the place under a drag from another program

const localPath = (loc) => loc.shown || loc.path;

// The place an element of the page stands for: a folder row, a place of the
// sidebar, a server, or the open folder around them; null elsewhere.
function placeOf(el) {
  if (!el) return null;
  const loc = folder.currentLoc();
  const row = el.closest("#view .entry");
  if (row && loc) {
    const entry = folder.entryAt(Number(row.dataset.index));
    if (entry && entry.dir) {
      return { el: row, name: entry.name, item: entry.path,
        loc: loc.kind === "local" ? { kind: "local", path: entry.path } : { kind: "remote", server: loc.server, path: entry.path } };
    }
  }
  const side = el.closest(".side-item");
  if (side && side.dataset.place !== undefined) {
    const place = sidebar.placeAt(side.dataset.place);
    if (place) return { el: side, name: place.name, loc: { kind: "local", path: place.path } };
  }
  if (side && side.dataset.server) {
    const s = serverById(side.dataset.server);
    if (s) return { el: side, name: s.name, loc: { kind: "remote", server: s.id, path: "" } };
  }
  if (loc && el.closest("#content")) return { el: $("view"), name: folder.locName(loc), loc, open: true };
  return null;
}

function highlight(el) {
  if (shown === el) return;
  if (shown) shown.classList.remove("drop-target");
  shown = el;
  if (shown) shown.classList.add("drop-target");
}

// The disk a local path lies on: the mounted disk whose folder holds it, or
// the system's own.
function diskOf(path) {
  let best = "";
  for (const root of sidebar.volumePaths()) {
    if ((path === root || path.startsWith(`${root}/`)) && root.length > best.length) best = root;
  }
  return best;
}

// As in GNOME Files: within one disk, or one server, a drag moves; across
// disks (or to and from a server) it copies; Ctrl forces a copy, Shift a move.
function moves(from, to, event) {
  if (from.kind === "remote" && to.kind === "remote" && from.server === to.server) return !event.ctrlKey;
  if (from.kind !== "local" || to.kind !== "local") return false;
  if (event.ctrlKey) return false;
  if (event.shiftKey) return true;
  return diskOf(localPath(from)) === diskOf(to.path);
}

// ---- files from another program ----

function zoneText(target) {
  const where = fmt.quote(target.name);
  return target.loc.kind === "remote" ? `Отпустите, чтобы отправить в ${where}` : `Отпустите, чтобы скопировать в ${where}`;
}

function outsideAt(target) {
  outside = target;
  highlight(target ? target.el : null);
  $("drop-text").textContent = target ? zoneText(target) : "Сюда файлы положить нельзя";
}

function outsideEvents() {
  on("drag", (active) => {
    if (active) {
      const loc = folder.currentLoc();
      outsideAt(loc ? { el: $("view"), name: folder.locName(loc), loc, open: true } : null);
    } else {
      // The drop that may follow still goes to the place shown last.
      highlight(null);
    }
    $("drop-zone").hidden = !active;
  });
  on("dragover", (point) => {
    if (!point || typeof point.x !== "number" || typeof point.y !== "number") return;
    outsideAt(placeOf(document.elementFromPoint(point.x, point.y)));
  });
  on("drop", (paths) => {
    $("drop-zone").hidden = true;
    highlight(null);
    const target = outside;
    outside = null;
    if (!target || !Array.isArray(paths)) return;
    const files = paths.filter((p) => typeof p === "string");
    if (files.length) folder.dropped(files, target.loc);
  });
}

// ---- items dragged inside the window ----

function allowed(target) {
  if (!target || !drag) return false;
  const from = drag.from;
  // Between servers only through the computer.
  if (from.kind === "remote" && target.loc.kind === "remote" && from.server !== target.loc.server) return false;
  if (target.open || folder.sameLoc(target.loc, from)) return false;
  if (from.kind === "local" && target.loc.kind === "local" && target.loc.path === localPath(from)) return false;
  return !drag.items.some((e) => e.path === target.item);
}

function ghostText(items, move) {
  const what = items.length === 1 ? fmt.quote(items[0].name) : fmt.count(items.length, fmt.OBJECTS);
  return `${move ? "Переместить" : "Копировать"}: ${what}`;
}

function startDrag() {
  const items = folder.selectedEntries();
  const from = folder.currentLoc();
  if (!items.length || !from) return false;
  folder.keepSelection();
  const ghost = h("div", { class: "drag-ghost", "aria-hidden": "true" });
  document.body.append(ghost);
  drag = { items, from, ghost, target: null };
  document.documentElement.classList.add("dragging");
  return true;
}

function moveDrag(event) {
  const target = placeOf(document.elementFromPoint(event.clientX, event.clientY));
  drag.target = allowed(target) ? target : null;
  highlight(drag.target ? drag.target.el : null);
  const move = drag.target ? moves(drag.from, drag.target.loc, event) : false;
  drag.ghost.textContent = drag.target ? ghostText(drag.items, move) : ghostText(drag.items, false);
  drag.ghost.classList.toggle("refused", !drag.target);
  drag.ghost.style.transform = `translate(${event.clientX + 14}px, ${event.clientY + 14}px)`;
}

function endDrag(event) {
  const { items, from, ghost, target } = drag;
  drag = null;
  ghost.remove();
  highlight(null);
  document.documentElement.classList.remove("dragging");
  if (!event || !target) return;
  folder.sendTo(target.loc, items.map((e) => e.path), { from, move: moves(from, target.loc, event) });
}

// ---- the rubber band ----

function contentPoint(event) {
  const view = $("view");
  const r = view.getBoundingClientRect();
  return { x: event.clientX - r.left + view.scrollLeft, y: event.clientY - r.top + view.scrollTop };
}

function bandHits(x0, y0, x1, y1) {
  const list = folder.listView();
  const count = folder.entryCount();
  const hits = [];
  if (list.mode === "grid") {
    const cols = list.columns;
    const rows = Math.ceil(count / cols);
    for (let r = Math.max(0, Math.floor(y0 / TILE_H)); r <= Math.min(rows - 1, Math.floor(y1 / TILE_H)); r += 1) {
      for (let c = 0; c < cols; c += 1) {
        const i = r * cols + c;
        const left = 8 + c * TILE_W;
        const top = r * TILE_H;
        // A tile is drawn 104 × 112 inside its cell.
        if (i < count && left < x1 && left + 104 > x0 && top < y1 && top + 112 > y0) hits.push(i);
      }
    }
  } else {
    for (let i = Math.max(0, Math.floor(y0 / ROW)); i <= Math.min(count - 1, Math.floor(y1 / ROW)); i += 1) hits.push(i);
  }
  return hits;
}

function moveBand(event) {
  const p = contentPoint(event);
  if (!band.el) {
    if (Math.abs(p.x - band.x) < THRESHOLD && Math.abs(p.y - band.y) < THRESHOLD) return;
    band.el = h("div", { class: "band", "aria-hidden": "true" });
    $("view").querySelector(".vspacer").append(band.el);
  }
  const [x0, x1] = [Math.min(band.x, p.x), Math.max(band.x, p.x)];
  const [y0, y1] = [Math.min(band.y, p.y), Math.max(band.y, p.y)];
  band.el.style.transform = `translate(${x0}px, ${y0}px)`;
  band.el.style.width = `${x1 - x0}px`;
  band.el.style.height = `${y1 - y0}px`;
  const hits = bandHits(x0, y0, x1, y1);
  const paths = new Set(band.base);
  for (const i of hits) paths.add(folder.entryAt(i).path);
  folder.selectPaths(paths, hits.length ? hits[hits.length - 1] : -1);
}

function endBand() {
  if (band.el) band.el.remove();
  band = null;
}

// ---- wiring ----

export function init() {
  const view = $("view");
  view.addEventListener("mousedown", (event) => {
    if (event.button !== 0 || drag || band) return;
    // The list's own scroll bar is not empty space.
    if (event.offsetX >= view.clientWidth && event.target === view) return;
    if (event.target.closest(".entry")) {
      if (!event.ctrlKey && !event.shiftKey) press = { x: event.clientX, y: event.clientY };
      return;
    }
    if (event.target.closest(".rename-field, .placeholder button")) return;
    const p = contentPoint(event);
    band = { x: p.x, y: p.y, base: event.ctrlKey ? new Set(folder.selectedPaths()) : new Set(), last: event };
  });
  document.addEventListener("mousemove", (event) => {
    if (press && !drag) {
      if (Math.abs(event.clientX - press.x) < THRESHOLD && Math.abs(event.clientY - press.y) < THRESHOLD) return;
      press = null;
      if (!startDrag()) return;
    }
    if (drag) moveDrag(event);
    else if (band) { band.last = event; moveBand(event); }
  });
  document.addEventListener("mouseup", (event) => {
    press = null;
    if (drag) endDrag(event);
    if (band) endBand();
  });
  view.addEventListener("scroll", () => { if (band && band.el) moveBand(band.last); }, { passive: true });
  document.addEventListener("keydown", (event) => {
    if (event.key === "Escape" && (drag || band)) {
      if (drag) endDrag(null);
      if (band) endBand();
      event.preventDefault();
      event.stopPropagation();
    }
  }, true);
  // The web view's own drags (of a picture, of text) carry nothing we take.
  document.addEventListener("dragstart", (event) => {
    if (!event.target.closest || !event.target.closest("input, textarea")) event.preventDefault();
  });
  window.addEventListener("blur", () => {
    press = null;
    if (drag) endDrag(null);
    if (band) endBand();
  });
  outsideEvents();
}
