// The folder view: one local or remote folder at a time, drawn by the virtual
// list, with selection, keyboard, type-ahead, history and the file actions.

import { call, callTimed } from "./bridge.js";
import { $, h, entryIcon, isImage } from "./dom.js";
import * as fmt from "./format.js";
import { VirtualView } from "./vlist.js";
import { snapshot, server as serverById } from "./state.js";
import { showError, toast } from "./toast.js";
import { confirmDialog, openDialog } from "./dialog.js";
import { showMenu } from "./menu.js";
import { pickFolder } from "./picker.js";
import { nameView, visibleText } from "./names.js";
import { relocate, upload } from "./upload.js";
import { ordered, parseSort, stamp } from "./sorting.js";
import { showProperties } from "./properties.js";
import { chooseApp, openFile } from "./open-with.js";
import { openRemote } from "./remote-open.js";
import * as undo from "./undo.js";
import { signal } from "./signal.js";
import { keyOf, matches } from "./keymap.js";

// Told after every change to what the view shows: the folder, its items, the
// selection, the history.
const changes = signal();
export const onChange = changes.subscribe;

// Written here only, each change ending in changed(); other parts read it
// through the functions below.
const state = {
  loc: null,          // {kind: "local", path} or {kind: "remote", server, path}
  listing: null,      // the engine's reply
  entries: [],        // what is shown (the listing, or search results)
  selected: new Set(),
  focus: -1,
  anchor: -1,
  loading: false,
  error: null,
  query: "",
  back: [],
  forward: [],
};

// What was last selected in a local folder: the upload action offers it.
let localPick = new Set();
// The most results a search of the disk gives.
const SEARCH_LIMIT = 200;
// The page's own clipboard of files.
const clipboard = { kind: null, server: null, paths: [], move: false };

let view;
let token = 0;
let going = null;  // where the latest navigation goes, until it lands
let typed = "";
let typedAt = 0;
let editor = null;
let pendingSelect = -1;
// The order items are shown in: the "sort" setting.
let sort = parseSort("name");

// ---- paths ----

const remoteJoin = (dir, name) => (dir.replace(/\/+$/, "") ? `${dir.replace(/\/+$/, "")}/${name}` : name);
function remoteParent(path) {
  const parts = path.split("/").filter(Boolean);
  parts.pop();
  return parts.join("/");
}
const localParent = (path) => (path === "/" ? null : path.replace(/\/[^/]*\/?$/, "") || "/");
export const sameLoc = (a, b) => a && b && a.kind === b.kind && a.server === b.server && a.path === b.path;
const lastName = (path) => path.split("/").filter(Boolean).pop() || path;
const localJoin = (dir, name) => (dir === "/" ? `/${name}` : `${dir}/${name}`);

// A move of local items, remembered to be moved back: each to the folder it
// came from, from where the engine says it went.
function rememberMove(paths, moved) {
  const placed = moved && Array.isArray(moved.placed) ? moved.placed : [];
  if (!placed.length || placed.length !== paths.length) return;
  const back = new Map();
  placed.forEach((path, i) => {
    const from = localParent(paths[i]);
    if (!from) return;
    if (!back.has(from)) back.set(from, []);
    back.get(from).push(path);
  });
  undo.remember({ kind: "move", back: [...back], label: "перемещение" });
}

// A local name that is not UTF-8 comes with a handle ("uri") that keeps its
// bytes; the readable path would name no file, or another one. Entries are
// known, selected and acted on by their handle, shown by their name.
function byHandle(entries) {
  if (!Array.isArray(entries)) return [];
  for (const e of entries) if (e.uri) e.path = e.uri;
  return entries;
}

export function locName(loc) {
  if (!loc) return "";
  if (loc.kind === "remote") {
    const s = serverById(loc.server);
    return loc.path ? lastName(loc.path) : (s ? s.name : "Сервер");
  }
  const shown = loc.shown || loc.path;
  return shown === "/" ? "/" : lastName(shown);
}

// ---- the view ----

export function init() {
  view = new VirtualView($("view"), {
    key: (e) => e.path,
    render: renderEntry,
    update: updateEntry,
  });
  const scroller = $("view");
  scroller.setAttribute("role", "listbox");
  scroller.setAttribute("aria-multiselectable", "true");
  scroller.setAttribute("aria-label", "Содержимое папки");
  scroller.addEventListener("keydown", onKey);
  scroller.addEventListener("mousedown", (event) => {
    const el = event.target.closest(".entry");
    if (!el) {
      if (event.button === 0 && !event.ctrlKey && !event.shiftKey) selectOnly(-1);
      return;
    }
    const index = Number(el.dataset.index);
    if (event.button === 2 && state.selected.has(pathOf(index))) {
      select(state.selected, index);
      return;
    }
    // A press on a selected item may start a drag of the whole selection:
    // it selects that item alone only when released without one.
    if (event.button === 0 && !event.ctrlKey && !event.shiftKey && !event.metaKey && state.selected.has(pathOf(index))) {
      pendingSelect = index;
      select(state.selected, index, index);
      return;
    }
    clickSelect(index, event);
  });
  document.addEventListener("mouseup", () => {
    const index = pendingSelect;
    pendingSelect = -1;
    if (index >= 0 && index < state.entries.length) selectOnly(index);
  });
  scroller.addEventListener("dblclick", (event) => {
    const el = event.target.closest(".entry");
    if (el) openEntry(state.entries[Number(el.dataset.index)]);
  });
  scroller.addEventListener("contextmenu", (event) => {
    event.preventDefault();
    const el = event.target.closest(".entry");
    if (!el) selectOnly(-1);
    contextMenu(event.clientX, event.clientY);
  });
  $("search").addEventListener("input", onSearchInput);
  $("search").addEventListener("keydown", (event) => {
    if (event.key === "Escape") {
      $("search").value = "";
      onSearchInput();
      scroller.focus();
      event.preventDefault();
    } else if (event.key === "ArrowDown" || event.key === "Enter") {
      scroller.focus();
      if (state.focus < 0 && state.entries.length) selectOnly(0);
      event.preventDefault();
    }
  });
}

export const setMode = (mode) => { view.setMode(mode === "grid" ? "grid" : "list"); placeEditor(); };
export const focusView = () => $("view").focus();

function thumbUrl(path) {
  return `thumb?p=${encodeURIComponent(path)}&s=${encodeURIComponent(String(96))}`;
}

function renderEntry(entry) {
  const el = h("div", { class: "entry", role: "option", id: `e-${Math.random().toString(36).slice(2)}` });
  if (view.mode === "grid") {
    const box = h("div", { class: "tile-thumb" }, entryIcon(entry));
    if (!entry.dir && isImage(entry.name) && state.loc && state.loc.kind === "local") {
      const img = h("img", { class: "thumb", alt: "", loading: "lazy", decoding: "async", draggable: "false" });
      img.addEventListener("load", () => box.classList.add("has-thumb"));
      img.addEventListener("error", () => img.remove());
      img.src = thumbUrl(entry.path);
      box.append(img);
    }
    el.append(box, nameView(entry.name, "tile-name"));
  } else {
    el.append(entryIcon(entry), nameView(entry.name, "name"));
    // Search results only: the folder each was found in.
    if (entry.where !== undefined) el.append(h("span", { class: "where", text: visibleText(entry.where) }));
    el.append(
      h("span", { class: "size", text: entry.dir ? "—" : fmt.size(entry.size) }),
      h("span", { class: "date", text: fmt.date(entry.mtime) }),
    );
  }
  return el;
}

function updateEntry(el, entry, index) {
  const selected = state.selected.has(entry.path);
  el.setAttribute("aria-selected", selected ? "true" : "false");
  el.classList.toggle("selected", selected);
  el.classList.toggle("focused", index === state.focus);
  el.classList.toggle("cut", clipboard.move && clipboard.paths.includes(entry.path));
  el.setAttribute("aria-posinset", String(index + 1));
  el.setAttribute("aria-setsize", String(state.entries.length));
  if (index === state.focus) $("view").setAttribute("aria-activedescendant", el.id);
}

// The one end of every change: the view redrawn, the local selection kept
// for the upload, and the listeners told.
function changed() {
  view.refresh();
  if (state.focus < 0) $("view").removeAttribute("aria-activedescendant");
  placeEditor();
  if (state.loc && state.loc.kind === "local") localPick = state.selected;
  changes.emit();
}

// ---- loading ----

function listLoc(loc) {
  return loc.kind === "local"
    ? callTimed("fs.list", { path: loc.path })
    : callTimed("remote.list", { server: loc.server, path: loc.path });
}

function showPlaceholder() {
  const box = $("view");
  let ph = box.querySelector(".placeholder");
  const want = state.loading ? "loading" : state.error ? "error" : state.entries.length === 0 ? "empty" : null;
  if (!want) { if (ph) ph.remove(); return; }
  if (ph && ph.dataset.kind === want && want !== "error") return;
  if (ph) ph.remove();
  if (want === "loading") {
    ph = h("div", { class: "placeholder loading", role: "status" }, h("div", { class: "spinner", "aria-hidden": "true" }), h("span", { text: "Загрузка…" }));
  } else if (want === "error") {
    const retry = h("button", { class: "button", type: "button", text: "Повторить" });
    retry.addEventListener("click", () => refresh());
    ph = h("div", { class: "placeholder error", role: "alert" }, h("p", { class: "error-text", text: state.error }), retry);
  } else {
    ph = h("div", { class: "placeholder empty" }, h("p", { text: state.query ? "Ничего не найдено" : "Папка пуста" }));
  }
  ph.dataset.kind = want;
  box.append(ph);
}

// Loads a folder and shows it. `keep` holds on to the selection and focus of
// entries that are still there (a refresh, a state change).
export async function navigate(loc, { push = true, keep = false, select = null, hold = null } = {}) {
  const mine = ++token;
  going = loc;
  const previous = state.loc;
  typed = "";
  const spinner = setTimeout(() => { if (mine === token) { state.loading = true; showPlaceholder(); } }, 200);
  let listing;
  let arrived = 0;
  try {
    ({ value: listing, arrived } = await listLoc(loc));
    if (loc.kind === "local" && listing) byHandle(listing.entries);
    if (listing) stamp(listing.entries);
    // Something the first paint needs besides the listing (the home path).
    if (hold) await hold;
  } catch (error) {
    clearTimeout(spinner);
    if (mine !== token) return;
    going = null;
    if (loc.kind === "local" && !keep && previous && !sameLoc(previous, loc)) {
      // A local folder that cannot be opened: stay where we were, and say why.
      state.loading = false;
      showPlaceholder();
      showError(error);
      return;
    }
    // A server that does not answer gets its own face, with a way to retry.
    if (push && previous && !sameLoc(previous, loc)) {
      state.back.push(previous);
      state.forward = [];
    }
    state.loc = loc;
    state.loading = false;
    state.error = error.message;
    state.entries = [];
    state.listing = null;
    view.setItems([]);
    showPlaceholder();
    changed();
    return;
  }
  clearTimeout(spinner);
  if (mine !== token) return;
  going = null;
  // Measured by the page tests and benchmark: the reply's arrival, before any work on it.
  performance.mark("lokka-listing-reply", { startTime: arrived });
  if (loc.kind === "local" && listing && listing.path) loc = { kind: "local", path: listing.uri || listing.path, shown: listing.path };
  if (push && previous && !sameLoc(previous, loc)) {
    state.back.push(previous);
    state.forward = [];
  }
  const focusedPath = keep && state.focus >= 0 && state.entries[state.focus] ? state.entries[state.focus].path : null;
  const kept = keep ? state.selected : new Set();
  state.loc = loc;
  state.listing = listing;
  state.loading = false;
  state.error = null;
  if (!keep && state.query) clearSearch();
  state.entries = state.query ? filterOrKeep(listing.entries) : ordered(listing.entries, sort);
  if (kept.size) {
    const paths = new Set(state.entries.map((e) => e.path));
    state.selected = new Set([...kept].filter((p) => paths.has(p)));
  } else {
    state.selected = new Set();
  }
  state.focus = focusedPath ? state.entries.findIndex((e) => e.path === focusedPath) : -1;
  if (select) {
    const i = state.entries.findIndex((e) => e.path === select || e.name === select);
    if (i >= 0) { state.selected = new Set([state.entries[i].path]); state.focus = i; state.anchor = i; }
  }
  if (!keep) {
    $("view").scrollTop = 0;
    state.anchor = state.focus;
  }
  view.setItems(state.entries);
  if (state.focus >= 0) view.scrollIntoView(state.focus);
  showPlaceholder();
  changed();
  // Measured by the page tests: when the listing is on screen.
  requestAnimationFrame(() => setTimeout(() => performance.mark("lokka-listing-painted"), 0));
  // Search results may have changed with the folder (a rename, a new folder).
  if (state.query && loc.kind === "local") runSearch();
}

function filterOrKeep(entries) {
  if (state.loc && state.loc.kind === "remote") {
    const q = state.query.toLowerCase();
    return ordered(entries.filter((e) => e.name.toLowerCase().includes(q)), sort);
  }
  return state.entries;
}

export function refresh() {
  if (!state.loc) return null;
  // On the way to another folder, which comes fresh anyway: a refresh of this
  // one would cancel that and keep the user here.
  if (going && !sameLoc(going, state.loc)) return null;
  return navigate(state.loc, { push: false, keep: true });
}

export function goBack() {
  const loc = state.back.pop();
  if (!loc) return;
  state.forward.push(state.loc);
  navigate(loc, { push: false, select: state.loc && state.loc.path });
}

export function goForward() {
  const loc = state.forward.pop();
  if (!loc) return;
  state.back.push(state.loc);
  navigate(loc, { push: false });
}

export function goUp() {
  const loc = state.loc;
  if (!loc) return;
  if (loc.kind === "local") {
    const parent = (state.listing && (state.listing.parentUri || state.listing.parent)) || localParent(loc.path);
    if (parent) navigate({ kind: "local", path: parent }, { select: loc.path });
  } else if (loc.path) {
    navigate({ ...loc, path: remoteParent(loc.path) }, { select: loc.path });
  }
}

function openEntry(entry) {
  if (!entry) return;
  if (entry.dir) {
    if (state.query) clearSearch();
    navigate(state.loc.kind === "local" ? { kind: "local", path: entry.path } : { ...state.loc, path: entry.path });
  } else if (state.loc.kind === "local") {
    openFile(entry);
  } else {
    openRemote(state.loc.server, entry);
  }
}

// ---- search ----

let searchTimer = 0;
function onSearchInput() {
  clearTimeout(searchTimer);
  searchTimer = setTimeout(runSearch, 250);
}

function clearSearch() {
  $("search").value = "";
  state.query = "";
  document.getElementById("content").classList.remove("searching");
  if (sort.key === "where") sort = parseSort(snapshot.settings.sort);
}

// The folder each result was found in, below the one searched: the folder's
// own name for what lies in it directly.
function located(results, loc) {
  if (!Array.isArray(results)) return [];
  const root = (loc.shown || loc.path).replace(/\/+$/, "");
  const rootName = lastName(loc.shown || loc.path);
  for (const e of results) {
    const dir = e.path.slice(0, Math.max(0, e.path.lastIndexOf("/")));
    e.where = dir === root ? rootName : dir.startsWith(`${root}/`) ? dir.slice(root.length + 1) : dir;
  }
  return results;
}

async function runSearch() {
  const query = $("search").value;
  state.query = query;
  if (!query && sort.key === "where") sort = parseSort(snapshot.settings.sort);
  const loc = state.loc;
  if (!loc || !state.listing) return;
  if (!query) {
    state.entries = ordered(state.listing.entries, sort);
  } else if (loc.kind === "remote") {
    state.entries = filterOrKeep(state.listing.entries);
  } else {
    const mine = ++token;
    going = null;  // a navigation in flight is dropped by this search
    state.loading = true;
    showPlaceholder();
    let results = [];
    try {
      results = await call("fs.search", { path: loc.path, query });
    } catch (error) {
      showError(error);
    }
    if (mine !== token || $("search").value !== query) return;
    state.loading = false;
    state.entries = ordered(stamp(byHandle(located(results, loc))), sort);
  }
  document.getElementById("content").classList.toggle("searching", Boolean(state.query) && loc.kind === "local");
  state.selected = new Set();
  state.focus = -1;
  state.anchor = -1;
  $("view").scrollTop = 0;
  view.setItems(state.entries);
  showPlaceholder();
  changed();
}

// ---- order ----

export const currentSort = () => sort;

// Shows the same items in another order; the selection, the focused item and
// the place in the list stay with the items.
export function setSort(text) {
  const next = parseSort(text);
  if (next.key === sort.key && next.descending === sort.descending) return;
  sort = next;
  const focused = state.focus >= 0 ? state.entries[state.focus] : null;
  const anchored = state.anchor >= 0 ? state.entries[state.anchor] : null;
  // Outside a search the items are the listing's, which is in the engine's order.
  state.entries = ordered(!state.query && state.listing ? state.listing.entries : state.entries, sort);
  state.focus = focused ? state.entries.indexOf(focused) : -1;
  state.anchor = anchored ? state.entries.indexOf(anchored) : -1;
  view.setItems(state.entries);
  if (state.focus >= 0) view.scrollIntoView(state.focus);
  changed();
}

// ---- selection ----

// Everything in the list, as Ctrl+A selects it: it answers as the set of the
// list's paths would, without making one (for 100,000 items that takes far
// longer than a frame). It stands for the items of the list it was made
// from; a new listing or search replaces the selection with the list.
class Everything {
  constructor(entries) { this.entries = entries; }

  get size() { return this.entries.length; }

  has() { return true; }

  [Symbol.iterator]() { return this.entries.map((e) => e.path)[Symbol.iterator](); }
}

// The selection's one way to change: the paths chosen, the focused item and
// where a Shift range starts. A selection is never changed in place, so the
// one in force can be passed back as it is.
function select(paths, focus = state.focus, anchor = state.anchor) {
  state.selected = paths === state.selected || paths instanceof Everything ? paths : new Set(paths);
  state.focus = focus;
  state.anchor = anchor;
  changed();
}

const pathOf = (index) => state.entries[index].path;
const toggled = (path) => {
  const next = new Set(state.selected);
  if (next.has(path)) next.delete(path); else next.add(path);
  return next;
};

function selectOnly(index) {
  if (index >= 0) view.scrollIntoView(index);
  select(index >= 0 ? [pathOf(index)] : [], index, index);
}

function rangePaths(from, to) {
  const [a, b] = from <= to ? [from, to] : [to, from];
  return state.entries.slice(Math.max(0, a), b + 1).map((e) => e.path);
}

function clickSelect(index, event) {
  if (event.shiftKey && state.anchor >= 0) select(rangePaths(state.anchor, index), index);
  else if (event.ctrlKey || event.metaKey) select(toggled(pathOf(index)), index, index);
  else select([pathOf(index)], index, index);
}

function moveFocus(index, event) {
  if (!state.entries.length) return;
  const i = Math.max(0, Math.min(state.entries.length - 1, index));
  view.scrollIntoView(i);
  if (event.shiftKey) {
    const anchor = state.anchor >= 0 ? state.anchor : state.focus >= 0 ? state.focus : i;
    select(rangePaths(anchor, i), i, anchor);
  } else if (event.ctrlKey) {
    select(state.selected, i);
  } else {
    select([pathOf(i)], i, i);
  }
}

export const selectAll = () => select(new Everything(state.entries));

// A drag took the press: the selection stays as it is.
export const keepSelection = () => { pendingSelect = -1; };

// The rubber band's selection: paths, the focus on the last item it reached.
export function selectPaths(paths, focus) {
  if (focus >= 0) select(paths, focus, focus);
  else select(paths);
}

export const currentLoc = () => state.loc;
export const canGoBack = () => state.back.length > 0;
export const canGoForward = () => state.forward.length > 0;
export const entryCount = () => state.entries.length;
export const entryAt = (index) => state.entries[index];
export const selectedPaths = () => [...state.selected];
// What was last selected in a local folder.
export const localPicked = () => [...localPick];
export const listView = () => view;

// In the list's order. A few items around the focus, as a click, a Shift
// range or type-ahead leaves them, are found by looking outward from it, not
// through all the list: the status bar asks after every change.
export function selectedEntries() {
  const chosen = state.selected;
  const n = state.entries.length;
  if (chosen instanceof Everything) return [...state.entries];
  if (!chosen.size || !n) return [];
  const f = Math.min(Math.max(state.focus, 0), n - 1);
  const found = [];
  for (let d = 0; found.length < chosen.size && (f - d >= 0 || f + d < n); d += 1) {
    if (f + d < n && chosen.has(state.entries[f + d].path)) found.push(f + d);
    if (d > 0 && f - d >= 0 && chosen.has(state.entries[f - d].path)) found.push(f - d);
  }
  return Array.from(Int32Array.from(found).sort(), (i) => state.entries[i]);
}

// The first UTF-16 unit of each character in lower case, as type-ahead
// compares names, found once per character (-1: not yet). A name's lower
// case starts with its first character's (lower case goes character by
// character, bar a final sigma, never a first letter), so a name whose first
// unit cannot begin the prefix is passed over without lowering the whole of
// it: over 100,000 names that would take longer than a frame.
const lowerFirst = new Int32Array(0x10000).fill(-1);
function mayStartWith(name, prefix) {
  const unit = name.charCodeAt(0);
  // A character beyond the first 65,536 is two units: always looked at whole.
  if (unit >= 0xd800 && unit <= 0xdfff) return true;
  if (lowerFirst[unit] < 0) lowerFirst[unit] = String.fromCharCode(unit).toLocaleLowerCase("ru").charCodeAt(0);
  return lowerFirst[unit] === prefix.charCodeAt(0);
}

// Type-ahead: the letters typed within a second make one prefix; the first
// name that starts with it gets the focus.
function typeAhead(char) {
  const now = Date.now();
  typed = now - typedAt > 1000 ? char : typed + char;
  typedAt = now;
  const prefix = typed.toLocaleLowerCase("ru");
  const start = typed.length === 1 && state.focus >= 0 ? state.focus + 1 : Math.max(0, state.focus);
  const n = state.entries.length;
  for (let k = 0; k < n; k += 1) {
    const i = (start + k) % n;
    const name = state.entries[i].name;
    if (name && mayStartWith(name, prefix) && name.toLocaleLowerCase("ru").startsWith(prefix)) {
      selectOnly(i);
      return;
    }
  }
}

// The control before `el` in the order Tab follows, among those shown.
function previousFocusable(el) {
  const all = [...document.querySelectorAll("button, input, select, textarea, [tabindex]")].filter((e) =>
    e.tabIndex >= 0 && !e.disabled && e.getClientRects().length > 0 && getComputedStyle(e).visibility !== "hidden");
  const i = all.indexOf(el);
  return i > 0 ? all[i - 1] : null;
}

function onKey(event) {
  if (editor) return;
  const key = event.key;
  // After a click, WebKit starts Shift+Tab from the row clicked, and the
  // control before it is the list itself: focus would never leave.
  // (With Shift, WebKit names the key "Unidentified"; its code is still Tab.)
  if ((key === "Tab" || event.code === "Tab") && event.shiftKey && !event.ctrlKey && !event.altKey) {
    const before = previousFocusable($("view"));
    if (before) {
      event.preventDefault();
      before.focus();
    }
    return;
  }
  const cols = view.columns;
  const grid = view.mode === "grid";
  const f = state.focus;
  if (event.altKey) return;
  if (key === "ArrowDown") moveFocus(f < 0 ? 0 : f + cols, event);
  else if (key === "ArrowUp") moveFocus(f < 0 ? 0 : f - cols, event);
  else if (key === "ArrowRight" && grid) moveFocus(f + 1, event);
  else if (key === "ArrowLeft" && grid) moveFocus(f - 1, event);
  else if (key === "Home") moveFocus(0, event);
  else if (key === "End") moveFocus(state.entries.length - 1, event);
  else if (key === "PageDown") moveFocus((f < 0 ? 0 : f) + view.pageSize, event);
  else if (key === "PageUp") moveFocus((f < 0 ? 0 : f) - view.pageSize, event);
  else if (matches(event, "open")) openEntry(state.entries[f]);
  else if (matches(event, "parent")) goUp();
  else if (matches(event, "rename")) startRename();
  else if (matches(event, "remove")) removeSelected();
  else if (key === " " && (event.ctrlKey) && f >= 0) select(toggled(pathOf(f)));
  else if (matches(event, "menu")) contextMenuAtFocus();
  else if (matches(event, "deselect") && state.selected.size) select([]);
  else if (key.length === 1 && !event.ctrlKey && !event.metaKey && key !== " ") typeAhead(key);
  else if (key === " " && typed && Date.now() - typedAt < 1000) typeAhead(key);
  else return;
  if (key.length !== 1) typed = "";
  event.preventDefault();
  event.stopPropagation();
}

// ---- rename in place ----

function placeEditor() {
  if (!editor) return;
  const i = state.entries.findIndex((e) => e.path === editor.entry.path);
  if (i < 0) { closeEditor(); return; }
  const { top, left } = view.offsetOf(i);
  const grid = view.mode === "grid";
  editor.input.classList.toggle("in-grid", grid);
  editor.input.style.transform = grid ? `translate(${left}px, ${top + 84}px)` : `translateY(${top + 2}px)`;
}

function closeEditor() {
  if (!editor) return;
  const input = editor.input;
  editor = null;
  input.remove();
  focusView();
}

function startRename() {
  const entry = state.entries[state.focus] || selectedEntries()[0];
  if (!entry) return;
  // Under a tile a long name wraps over several lines, as it is shown.
  const grid = view.mode === "grid";
  const input = grid
    ? h("textarea", { class: "rename-field", rows: "3", "aria-label": `Новое имя для ${fmt.quote(entry.name)}`, spellcheck: "false" })
    : h("input", { class: "rename-field", type: "text", "aria-label": `Новое имя для ${fmt.quote(entry.name)}`, spellcheck: "false" });
  input.value = entry.name;
  // A name is one line: a line break typed or pasted in would not be one.
  if (grid) input.addEventListener("input", () => { if (/[\r\n]/.test(input.value)) input.value = input.value.replace(/[\r\n]+/g, ""); });
  editor = { entry, input, busy: false };
  $("view").querySelector(".vspacer").append(input);
  placeEditor();
  view.scrollIntoView(state.entries.indexOf(entry));
  input.focus();
  // The name without its extension is selected, as in other file managers.
  const dot = entry.dir ? -1 : entry.name.lastIndexOf(".");
  input.setSelectionRange(0, dot > 0 ? dot : entry.name.length);
  const commit = async () => {
    if (!editor || editor.input !== input || editor.busy) return;
    const name = input.value;
    if (name === entry.name || name.trim() === "") { closeEditor(); return; }
    editor.busy = true;
    input.disabled = true;
    try {
      if (state.loc.kind === "local") {
        await call("fs.rename", { path: entry.path, name });
        // A name kept as a file URI (not UTF-8) has no plain path to name it back by.
        const from = localParent(entry.path);
        if (from && !entry.uri) undo.remember({ kind: "rename", path: localJoin(from, name.trim()), name: entry.name, label: "переименование" });
      } else {
        await call("remote.rename", { server: state.loc.server, path: entry.path, name });
      }
    } catch (error) {
      showError(error);
      if (editor && editor.input === input) {
        editor.busy = false;
        input.disabled = false;
        input.focus();
      }
      return;
    }
    closeEditor();
    const loc = state.loc;
    await navigate(loc, { push: false, keep: true, select: name.trim() });
  };
  input.addEventListener("keydown", (event) => {
    event.stopPropagation();
    if (event.key === "Enter") { event.preventDefault(); commit(); }
    else if (event.key === "Escape") { event.preventDefault(); closeEditor(); }
  });
  input.addEventListener("blur", () => { if (editor && editor.input === input && !editor.busy) commit(); });
}

// ---- actions ----

// The dialog stays open until the folder exists: a name that is taken or
// not allowed is said under the field, and the name stays to be corrected.
export async function newFolder() {
  const loc = state.loc;
  if (!loc) return;
  const input = h("input", { class: "field", type: "text", value: "Новая папка", "aria-label": "Имя папки", spellcheck: "false", id: "new-folder-name" });
  const error = h("p", { class: "field-error", id: "new-folder-error", role: "alert" });
  input.addEventListener("input", () => { error.textContent = ""; input.removeAttribute("aria-invalid"); });
  const create = async () => {
    const name = input.value;
    try {
      if (loc.kind === "local") await call("fs.mkdir", { path: loc.path, name });
      else await call("remote.mkdir", { server: loc.server, path: remoteJoin(loc.path, name) });
    } catch (err) {
      error.textContent = err.message;
      input.setAttribute("aria-invalid", "true");
      input.focus();
      return undefined;
    }
    return name;
  };
  const name = await openDialog({
    title: "Создать папку",
    body: h("label", { class: "field-label" }, h("span", { text: "Имя папки" }), input, error),
    buttons: [
      { text: "Отмена", value: null },
      { text: "Создать", primary: true, submit: true, id: "new-folder-create", action: create },
    ],
    onOpen: () => { input.focus(); input.select(); },
  });
  if (name !== null && sameLoc(loc, state.loc)) await navigate(loc, { push: false, keep: true, select: name.trim() });
  focusView();
}

async function removeSelected() {
  const loc = state.loc;
  const items = selectedEntries();
  if (!loc || !items.length) return;
  const paths = items.map((e) => e.path);
  if (loc.kind === "local") {
    // The trash can be undone, so it asks nothing.
    try {
      const trashed = await call("fs.trash", { paths });
      // Without the desktop's trash service nothing says where the items went.
      const step = Array.isArray(trashed) && trashed.length
        ? undo.remember({ kind: "trash", items: trashed.map((t) => t.uri), label: "перемещение в корзину" })
        : null;
      toast(items.length === 1 ? `${fmt.quote(items[0].name)} перемещён в корзину` : `В корзину: ${fmt.count(items.length, fmt.OBJECTS)}`,
        "info", step ? { text: "Отменить", run: () => undo.undo(step) } : null);
    } catch (error) {
      showError(error);
    }
  } else {
    const text = items.length === 1
      ? `Удалить ${fmt.quote(items[0].name)} с сервера? Это нельзя отменить.`
      : `Удалить ${fmt.count(items.length, fmt.OBJECTS)} с сервера? Это нельзя отменить.`;
    if (!(await confirmDialog("Удаление с сервера", text))) { focusView(); return; }
    try {
      await call("remote.delete", { server: loc.server, paths });
    } catch (error) {
      showError(error);
    }
  }
  if (sameLoc(loc, state.loc)) await navigate(loc, { push: false, keep: true });
  focusView();
}

export function copySelected(move) {
  const items = selectedEntries();
  if (!items.length || !state.loc) return;
  clipboard.kind = state.loc.kind;
  clipboard.server = state.loc.server || null;
  clipboard.paths = items.map((e) => e.path);
  clipboard.move = move;
  toast(`${move ? "Вырезано" : "Скопировано"}: ${fmt.count(items.length, fmt.OBJECTS)}`);
  changed();
}

const canPaste = () => clipboard.paths.length > 0 && state.loc !== null;

export async function paste() {
  const loc = state.loc;
  if (!canPaste()) return;
  const paths = clipboard.paths;
  try {
    if (clipboard.kind === "local" && loc.kind === "local") {
      // Cut and pasted where they already are: nothing to move.
      if (clipboard.move && paths.every((p) => localParent(p) === loc.path)) return;
      const moved = await call("fs.copy", { paths, to: loc.path, move: clipboard.move });
      if (clipboard.move) {
        rememberMove(paths, moved);
        clipboard.paths = [];
      }
    } else if (clipboard.kind === "local" && loc.kind === "remote") {
      const move = clipboard.move;
      if (await upload(loc.server, paths, loc.path, { move }) && move) {
        clipboard.paths = [];
        toast("Оригиналы уйдут в корзину, когда все файлы будут на сервере", "info");
      }
    } else if (clipboard.kind === "remote" && loc.kind === "local") {
      await call("transfer.download", { server: clipboard.server, paths, to: loc.path });
    } else if (clipboard.server === loc.server) {
      const move = clipboard.move;
      if (await relocate(loc.server, paths, loc.path, move) && move) clipboard.paths = [];
    } else {
      toast("Между папками сервера файлы можно переносить через свой компьютер: скачайте их и отправьте снова", "info");
      return;
    }
  } catch (error) {
    showError(error);
  }
  if (sameLoc(loc, state.loc)) await navigate(loc, { push: false, keep: true });
}

async function download(paths) {
  const loc = state.loc;
  if (!loc || loc.kind !== "remote") return;
  const chosen = paths || selectedEntries().map((e) => e.path);
  if (!chosen.length) return;
  const to = await pickFolder("Скачать в папку", "Скачать сюда");
  if (!to) { focusView(); return; }
  try {
    await call("transfer.download", { server: loc.server, paths: chosen, to });
  } catch (error) {
    showError(error);
  }
  focusView();
}

export async function uploadPaths(paths) {
  const loc = state.loc;
  if (!loc || loc.kind !== "remote" || !paths.length) return;
  try {
    await upload(loc.server, paths, loc.path);
  } catch (error) {
    showError(error);
  }
}

// Items sent to a place by a drag or a drop: between local folders by the
// engine's copy or move, to a server by an upload, from one by a download.
export async function sendTo(target, paths, { from = { kind: "local" }, move = false } = {}) {
  const loc = state.loc;
  if (!target || !paths.length) return;
  try {
    if (from.kind === "local" && target.kind === "local") {
      const moved = await call("fs.copy", { paths, to: target.path, move });
      if (move) rememberMove(paths, moved);
    } else if (from.kind === "local") {
      await call("transfer.upload", { server: target.server, paths, to: target.path });
    } else if (target.kind === "local") {
      await call("transfer.download", { server: from.server, paths, to: target.path });
    } else if (from.server === target.server) {
      await relocate(target.server, paths, target.path, move);
    } else {
      toast("Между папками сервера файлы можно переносить через свой компьютер: скачайте их и отправьте снова", "info");
      return;
    }
  } catch (error) {
    showError(error);
  }
  if (loc && sameLoc(loc, state.loc)) await navigate(loc, { push: false, keep: true });
}

// Files from another program, into the place they were dropped on.
export const dropped = (paths, target = state.loc) => sendTo(target, paths);

function reveal() {
  const items = selectedEntries();
  const paths = items.length ? items.map((e) => e.path) : [state.loc.path];
  call("fs.reveal", { paths }).catch(showError);
}

function contextMenuAtFocus() {
  const el = view.elementAt(state.focus);
  const box = (el || $("view")).getBoundingClientRect();
  contextMenu(box.left + 24, box.top + (el ? box.height : 16));
}

export function actions() {
  const loc = state.loc;
  const items = selectedEntries();
  const one = items.length === 1;
  const local = loc && loc.kind === "local";
  const list = [];
  if (one && (local || items[0].dir)) list.push({ text: "Открыть", keys: keyOf("open"), action: () => openEntry(items[0]) });
  if (one && local && !items[0].dir) list.push({ text: "Открыть с помощью…", action: () => chooseApp(items[0]) });
  if (!local && items.length) list.push({ text: "Скачать…", action: () => download() });
  if (items.length) {
    list.push({ text: "Переименовать", keys: keyOf("rename"), disabled: !one, action: startRename });
    list.push({ text: "Копировать", keys: keyOf("copy"), action: () => copySelected(false) });
    if (local) list.push({ text: "Вырезать", keys: keyOf("cut"), action: () => copySelected(true) });
  }
  list.push({ text: "Вставить", keys: keyOf("paste"), disabled: !canPaste(), action: paste });
  list.push({ text: "Создать папку", keys: keyOf("newFolder"), action: newFolder });
  if (!local && localPick.size) {
    list.push({ text: `Отправить сюда выбранное (${fmt.count(localPick.size, fmt.OBJECTS)})`, action: () => uploadPaths([...localPick]) });
  }
  if (local) list.push({ text: "Показать в папке", action: reveal });
  if (one || (local && !items.length)) list.push({ text: "Свойства", keys: keyOf("properties"), action: properties });
  if (items.length) {
    list.push("-");
    list.push(local
      ? { text: "Переместить в корзину", keys: keyOf("remove"), action: removeSelected, danger: true }
      : { text: "Удалить с сервера…", keys: keyOf("remove"), action: removeSelected, danger: true });
  }
  return list;
}

// Of the one item selected, or of the folder in view when none is.
export function properties() {
  const loc = state.loc;
  const items = selectedEntries();
  if (!loc || items.length > 1) return;
  const remote = loc.kind === "remote" ? (serverById(loc.server) || { name: "Сервер" }).name : null;
  if (items.length === 1) showProperties(items[0], remote);
  else if (!remote) showProperties({ path: loc.path, name: locName(loc), dir: true });
}

function contextMenu(x, y) {
  showMenu(actions(), x, y);
}

export function statusText() {
  const n = state.entries.length;
  const parts = [state.query ? `Найдено: ${fmt.count(n, fmt.OBJECTS)}` : fmt.count(n, fmt.OBJECTS)];
  // The engine stops a search at its limit: more may match.
  if (state.query && state.loc && state.loc.kind === "local" && n >= SEARCH_LIMIT) parts.push(`Показаны первые ${SEARCH_LIMIT}`);
  const sel = selectedEntries();
  if (sel.length) {
    const bytes = sel.reduce((sum, e) => sum + (e.dir ? 0 : Number(e.size) || 0), 0);
    parts.push(`выбрано: ${fmt.number(sel.length)}${bytes ? ` (${fmt.size(bytes)})` : ""}`);
  }
  const free = state.listing && state.listing.free;
  if (typeof free === "number") parts.push(`свободно ${fmt.size(free)}`);
  return parts.join(" · ");
}

// Tasks that finish may have changed the folder in view.
export function taskFinished() {
  if (state.loc && !editor && !state.query) refresh();
}

