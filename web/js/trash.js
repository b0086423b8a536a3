// The Trash place: what the desktop's trash holds, where each item came from
// and when it went there; items go back where they were, or the trash is
// emptied for good after a question.

import { call } from "./bridge.js";
import { entryIcon, h, icon } from "./dom.js";
import * as fmt from "./format.js";
import * as pane from "./pane.js";
import { confirmDialog } from "./dialog.js";
import { showError, toast } from "./toast.js";
import { nameView, visibleText } from "./names.js";
import { signal } from "./signal.js";

let page = null;
const shownChanges = signal();

// Told when the place opens or closes, for the sidebar's mark.
export const onShown = shownChanges.subscribe;
export const shown = () => pane.shown() === "trash";

function build() {
  const restore = h("button", { class: "button primary", type: "button", id: "trash-restore", text: "Восстановить", disabled: true });
  const empty = h("button", { class: "button danger-text", type: "button", id: "trash-empty", text: "Очистить корзину…", disabled: true });
  const body = h("tbody");
  const table = h("table", { class: "trash-table", role: "grid", "aria-multiselectable": "true", "aria-label": "Содержимое корзины" },
    h("thead", {}, h("tr", {},
      h("th", { scope: "col", text: "Имя" }), h("th", { scope: "col", text: "Откуда" }),
      h("th", { scope: "col", text: "Удалён" }), h("th", { scope: "col", class: "num", text: "Размер" }))),
    body);
  const note = h("p", { class: "trash-note muted", role: "status" });
  const root = h("div", { class: "trash-page" },
    h("div", { class: "job-head" }, icon("trash", "icon job-icon"), h("h1", { class: "job-title", text: "Корзина" }),
      h("div", { class: "job-actions" }, restore, empty)),
    table, note);
  const mine = { root, body, note, table, restore, empty, items: [], selected: new Set(), focus: -1 };
  restore.addEventListener("click", () => restoreSelected(mine));
  empty.addEventListener("click", () => emptyTrash(mine));
  body.addEventListener("click", (event) => {
    const row = event.target.closest("tr");
    if (row) pick(mine, Number(row.dataset.index), event.ctrlKey || event.metaKey);
  });
  body.addEventListener("keydown", (event) => {
    const index = mine.focus;
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      const next = Math.max(0, Math.min(mine.items.length - 1, index + (event.key === "ArrowDown" ? 1 : -1)));
      if (next >= 0) pick(mine, next, event.ctrlKey);
    } else if (event.key === " ") {
      event.preventDefault();
      if (index >= 0) pick(mine, index, true);
    } else if (event.key === "Enter") {
      event.preventDefault();
      restoreSelected(mine);
    }
  });
  return mine;
}

function pick(mine, index, toggle) {
  const item = mine.items[index];
  if (!item) return;
  if (!toggle) mine.selected = new Set([item.uri]);
  else if (mine.selected.has(item.uri)) mine.selected.delete(item.uri);
  else mine.selected.add(item.uri);
  mine.focus = index;
  paint(mine);
  const row = mine.body.children[index];
  if (row) row.focus();
}

function paint(mine) {
  [...mine.body.children].forEach((row, i) => {
    const on = mine.selected.has(mine.items[i].uri);
    row.setAttribute("aria-selected", String(on));
    row.classList.toggle("selected", on);
    row.tabIndex = i === Math.max(0, mine.focus) ? 0 : -1;
  });
  mine.restore.disabled = mine.selected.size === 0;
  mine.empty.disabled = mine.items.length === 0;
}

async function load(mine) {
  let items;
  try {
    items = await call("trash.list");
  } catch (error) {
    mine.items = [];
    mine.body.replaceChildren();
    mine.note.textContent = error.message;
    paint(mine);
    return;
  }
  if (page !== mine) return;
  const uris = new Set(items.map((i) => i.uri));
  mine.items = items;
  mine.selected = new Set([...mine.selected].filter((u) => uris.has(u)));
  mine.focus = Math.min(mine.focus, items.length - 1);
  mine.body.replaceChildren(...items.map((item, i) => {
    const row = h("tr", { "data-index": String(i), tabindex: "-1" },
      h("td", {}, h("div", { class: "trash-name" },
        entryIcon({ dir: item.folder, name: item.name }), nameView(item.name, "name"))),
      h("td", { class: "trash-from", text: visibleText(item.from), title: visibleText(item.from) }),
      h("td", { text: fmt.date(item.deleted * 1000) }),
      h("td", { class: "num", text: item.folder ? "—" : fmt.size(item.size) }));
    return row;
  }));
  mine.note.textContent = items.length ? `В корзине ${fmt.count(items.length, fmt.OBJECTS)}` : "Корзина пуста";
  paint(mine);
}

async function restoreSelected(mine) {
  const chosen = mine.items.filter((i) => mine.selected.has(i.uri));
  if (!chosen.length) return;
  try {
    await call("trash.restore", { items: chosen.map((i) => i.uri) });
    toast(chosen.length === 1 ? `${fmt.quote(chosen[0].name)} восстановлен` : `Восстановлено: ${fmt.count(chosen.length, fmt.OBJECTS)}`);
  } catch (error) {
    showError(error);
  }
  await refresh();
}

async function emptyTrash(mine) {
  const n = mine.items.length;
  if (!n) return;
  const sure = await confirmDialog("Очистить корзину?",
    `Все объекты в корзине (${fmt.count(n, fmt.OBJECTS)}) будут удалены навсегда. Это нельзя отменить.`, "Очистить корзину");
  if (!sure) { mine.empty.focus(); return; }
  try {
    await call("trash.empty");
  } catch (error) {
    showError(error);
  }
  await refresh();
}

// Reads the trash again when the place is open.
export async function refresh() {
  if (page && shown()) await load(page);
}

export async function openTrash() {
  const mine = build();
  page = mine;
  pane.show("trash", mine.root, "Корзина", () => {
    if (page === mine) page = null;
    shownChanges.emit();
  });
  shownChanges.emit();
  await load(mine);
  const first = mine.body.children[0];
  if (first) first.focus();
  else mine.root.parentElement?.focus();
}
