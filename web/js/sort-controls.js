// The controls of the order: the column headings and the «Упорядочить» menu.
// The order is a setting; the list takes it at once, the engine keeps it.

import { $, h } from "./dom.js";
import * as folder from "./folder.js";
import { setSetting } from "./state.js";
import { showError } from "./toast.js";
import { showMenu } from "./menu.js";
import { SORT_KEYS, WHERE, sortText } from "./sorting.js";

// The setting as last seen, so that a snapshot that does not change it
// leaves the order the user is looking at.
let setting = null;

function choose(next) {
  const text = sortText(next);
  folder.setSort(text);
  render();
  // By folder is an order of one search's results, not a setting.
  if (next.key !== WHERE[0]) {
    setting = text;
    setSetting("sort", text).catch(showError);
  }
}

// A heading sorts by its column; a second click turns the order round.
function byColumn(key) {
  const now = folder.currentSort();
  choose({ key, descending: now.key === key ? !now.descending : false });
}

let rendered = null;

export function render() {
  const now = folder.currentSort();
  if (sortText(now) === rendered) return;
  rendered = sortText(now);
  for (const button of $("columns").querySelectorAll("[data-sort]")) {
    const [key, title, how] = [...SORT_KEYS, WHERE].find(([k]) => k === button.dataset.sort);
    const on = key === now.key;
    button.classList.toggle("sorted", on);
    button.title = `Упорядочить ${how}`;
    button.setAttribute("aria-label", on ? `${title}, ${now.descending ? "по убыванию" : "по возрастанию"}` : title);
    button.replaceChildren(h("span", { text: title }));
    if (on) button.append(h("span", { class: "sort-arrow", "aria-hidden": "true", text: now.descending ? "▼" : "▲" }));
  }
}

export function init() {
  for (const button of $("columns").querySelectorAll("[data-sort]")) {
    button.addEventListener("click", () => byColumn(button.dataset.sort));
  }
  folder.onChange(render);
  render();
}

// The setting as the engine has it, at start and after each change.
export function apply(text) {
  if (text === setting) return;
  setting = text;
  folder.setSort(text);
  render();
}

export function showSortMenu(x, y) {
  const now = folder.currentSort();
  showMenu([
    ...SORT_KEYS.map(([key, , how]) => ({
      text: how[0].toUpperCase() + how.slice(1), checked: now.key === key, action: () => choose({ key, descending: now.descending }),
    })),
    "-",
    { text: "По убыванию", checked: now.descending, action: () => choose({ key: now.key, descending: !now.descending }) },
  ], x, y, "Упорядочить");
}
