// The sidebar: places from the engine and the user's servers.

import { call } from "./bridge.js";
import { $, h, icon } from "./dom.js";
import * as folder from "./folder.js";
import { snapshot } from "./state.js";
import { showMenu } from "./menu.js";
import { editServer, removeServer } from "./servers.js";

let places = [];

export async function loadPlaces() {
  places = await call("fs.places");
  renderPlaces();
  return places;
}

function item(label, iconName, active, onOpen, onMenu, extra) {
  const li = h("li", { class: `side-item ${active ? "active" : ""}`, role: "treeitem", tabindex: "-1", "aria-selected": active ? "true" : "false" },
    icon(iconName), h("span", { class: "side-label", text: label, title: label }), extra || null);
  li.addEventListener("click", onOpen);
  li.addEventListener("keydown", (event) => {
    if (event.key === "Enter" || event.key === " ") { event.preventDefault(); onOpen(); }
    else if (onMenu && (event.key === "ContextMenu" || (event.key === "F10" && event.shiftKey))) {
      event.preventDefault();
      const r = li.getBoundingClientRect();
      onMenu(r.left + 16, r.bottom);
    }
  });
  if (onMenu) li.addEventListener("contextmenu", (event) => { event.preventDefault(); onMenu(event.clientX, event.clientY); });
  return li;
}

// One tab stop per list; arrows move inside it.
function roving(list) {
  const items = [...list.querySelectorAll(".side-item")];
  if (!items.length) return;
  const current = items.find((el) => el.classList.contains("active")) || items[0];
  items.forEach((el) => { el.tabIndex = el === current ? 0 : -1; });
  list.onkeydown = (event) => {
    const i = items.indexOf(document.activeElement);
    if (i < 0) return;
    let next = null;
    if (event.key === "ArrowDown") next = items[Math.min(items.length - 1, i + 1)];
    else if (event.key === "ArrowUp") next = items[Math.max(0, i - 1)];
    else if (event.key === "Home") next = items[0];
    else if (event.key === "End") next = items[items.length - 1];
    if (!next) return;
    event.preventDefault();
    items.forEach((el) => { el.tabIndex = el === next ? 0 : -1; });
    next.focus();
  };
}

export function renderPlaces() {
  const loc = folder.state.loc;
  const list = $("places");
  list.replaceChildren(...places.map((p) => item(p.name, p.icon, loc && loc.kind === "local" && loc.path === p.path,
    () => folder.navigate({ kind: "local", path: p.path }).then(folder.focusView))));
  roving(list);
}

export function renderServers() {
  const loc = folder.state.loc;
  const list = $("servers");
  const servers = snapshot.servers || [];
  if (!servers.length) {
    const add = h("li", { class: "side-empty" }, h("span", { text: "Серверов пока нет" }));
    list.replaceChildren(add);
    return;
  }
  list.replaceChildren(...servers.map((s) => {
    const active = loc && loc.kind === "remote" && loc.server === s.id;
    const menu = (x, y) => showMenu([
      { text: "Открыть", action: () => folder.navigate({ kind: "remote", server: s.id, path: "" }) },
      { text: "Изменить…", action: () => editServer(s) },
      "-",
      { text: "Удалить сервер…", danger: true, action: () => removeServer(s) },
    ], x, y, `Сервер ${s.name}`);
    const badge = s.pinned ? h("span", { class: "side-badge", title: "Сертификат закреплён", "aria-label": "Сертификат закреплён" }, icon("lock")) : null;
    const li = item(s.name, "server", active, () => folder.navigate({ kind: "remote", server: s.id, path: "" }).then(folder.focusView), menu, badge);
    li.dataset.server = s.id;
    return li;
  }));
  roving(list);
}
