// The sidebar: places from the engine, the desktop's bookmarks and the
// user's servers.

import { call } from "./bridge.js";
import { showError, toast } from "./toast.js";
import { $, h, icon, rovingFocus } from "./dom.js";
import * as folder from "./folder.js";
import { snapshot } from "./state.js";
import { showMenu } from "./menu.js";
import { editServer, removeServer } from "./servers.js";
import { nameView } from "./names.js";
import * as trash from "./trash.js";
import { matches } from "./keymap.js";

// The places, then the bookmarks; a row knows its item by its index here.
let places = [];
let fixed = [];
let marks = [];

export const placeAt = (index) => places[Number(index)] || null;
// Mounted disks: a drag between two of them copies, within one it moves.
export const volumePaths = () => places.filter((p) => p.icon === "hard_drive").map((p) => p.path);

trash.onShown(() => renderPlaces());

export async function loadPlaces() {
  const [found, bookmarks] = await Promise.all([call("fs.places"), call("fs.bookmarks").catch(() => [])]);
  fixed = found;
  marks = Array.isArray(bookmarks) ? bookmarks : [];
  places = [...fixed, ...marks];
  renderPlaces();
  return fixed;
}

async function reloadBookmarks() {
  marks = await call("fs.bookmarks").catch(() => marks);
  places = [...fixed, ...marks];
  renderPlaces();
}

export const isBookmarked = (path) => marks.some((b) => b.path === path);

// Ctrl+D: the folder in view joins the bookmarks, or leaves them.
export async function toggleBookmark(path, name) {
  const remove = isBookmarked(path);
  try {
    await call("fs.bookmark", { path, remove });
  } catch (error) {
    showError(error);
    return;
  }
  await reloadBookmarks();
  toast(remove ? `Папка «${name}» убрана из закладок` : `Папка «${name}» добавлена в закладки`);
}

function item(label, iconName, active, onOpen, onMenu, extra) {
  const li = h("li", { class: `side-item ${active ? "active" : ""}`, role: "treeitem", tabindex: "-1", "aria-selected": active ? "true" : "false" },
    icon(iconName), nameView(label, "side-label"), extra || null);
  li.addEventListener("click", onOpen);
  li.addEventListener("keydown", (event) => {
    if (event.key === "Enter" || event.key === " ") { event.preventDefault(); onOpen(); }
    else if (onMenu && matches(event, "menu")) {
      event.preventDefault();
      const r = li.getBoundingClientRect();
      onMenu(r.left + 16, r.bottom);
    }
  });
  if (onMenu) li.addEventListener("contextmenu", (event) => { event.preventDefault(); onMenu(event.clientX, event.clientY); });
  return li;
}

export function renderPlaces() {
  const loc = trash.shown() ? null : folder.currentLoc();
  const row = (p, i) => {
    const open = () => folder.navigate({ kind: "local", path: p.path }).then(folder.focusView);
    const menu = p.icon === "bookmark"
      ? (x, y) => showMenu([
        { text: "Открыть", action: open },
        { text: "Убрать из закладок", action: () => toggleBookmark(p.path, p.name) },
      ], x, y, `Закладка ${p.name}`)
      : null;
    const li = item(p.name, p.icon, loc && loc.kind === "local" && loc.path === p.path, open, menu);
    li.dataset.place = String(i);
    return li;
  };
  const bin = item("Корзина", "trash", trash.shown(), () => trash.openTrash());
  bin.id = "place-trash";
  $("places").replaceChildren(...fixed.map(row), bin);
  $("bookmarks").replaceChildren(...marks.map((p, i) => row(p, fixed.length + i)));
  $("side-bookmarks").hidden = marks.length === 0;
  rovingFocus($("places"));
  rovingFocus($("bookmarks"));
}

export function renderServers() {
  const loc = folder.currentLoc();
  const list = $("servers");
  const servers = snapshot.servers || [];
  if (!servers.length) {
    // A tree holds only its items: the note is one that does nothing.
    const add = h("li", { class: "side-empty", role: "treeitem", "aria-disabled": "true" }, h("span", { text: "Серверов пока нет" }));
    list.replaceChildren(add);
    return;
  }
  list.replaceChildren(...servers.map((s) => {
    const active = loc && loc.kind === "remote" && loc.server === s.id;
    const menu = (x, y) => showMenu([
      { text: "Открыть", action: () => folder.navigate({ kind: "remote", server: s.id, path: "" }) },
      // The account's storage is set by signing in; the engine refuses to save it from here.
      ...(s.account ? [] : [{ text: "Изменить…", action: () => editServer(s) }]),
      "-",
      { text: "Удалить сервер…", danger: true, action: () => removeServer(s) },
    ], x, y, `Сервер ${s.name}`);
    const badge = s.pinned ? h("span", { class: "side-badge", title: "Сертификат закреплён", "aria-label": "Сертификат закреплён" }, icon("lock")) : null;
    const li = item(s.name, "server", active, () => folder.navigate({ kind: "remote", server: s.id, path: "" }).then(folder.focusView), menu, badge);
    li.dataset.server = s.id;
    return li;
  }));
  rovingFocus(list);
}
