// Choosing a local folder (where a download goes), on the engine's listing.

import { call } from "./bridge.js";
import { h, icon } from "./dom.js";
import { openDialog } from "./dialog.js";
import { showError } from "./toast.js";
import { nameView } from "./names.js";

const LIMIT = 5000;

export function pickFolder(title, action) {
  let current = "";
  const path = h("p", { class: "picker-path" });
  const list = h("div", { class: "picker-list", role: "listbox", "aria-label": "Папки", tabindex: "0" });
  const up = h("button", { class: "button", type: "button", text: "Вверх" });
  const error = h("p", { class: "field-error", role: "alert" });
  let parent = null;
  let focus = 0;

  const choose = (i) => {
    const items = [...list.children];
    if (!items.length) return;
    focus = Math.max(0, Math.min(items.length - 1, i));
    items.forEach((el, k) => el.setAttribute("aria-selected", k === focus ? "true" : "false"));
    list.setAttribute("aria-activedescendant", items[focus].id);
    items[focus].scrollIntoView({ block: "nearest" });
  };

  async function show(target) {
    try {
      const listing = await call("fs.list", { path: target });
      current = listing.path;
      parent = listing.parent;
      path.textContent = current;
      error.textContent = "";
      up.disabled = !parent;
      const folders = listing.entries.filter((e) => e.dir).slice(0, LIMIT);
      list.replaceChildren(...folders.map((e, i) => {
        const row = h("div", { class: "picker-row", role: "option", id: `pk-${i}`, "aria-selected": "false" }, icon("folder", "icon folder-icon"), nameView(e.name, "picker-name"));
        row.addEventListener("click", () => choose(i));
        row.addEventListener("dblclick", () => show(e.path));
        row.dataset.path = e.path;
        return row;
      }));
      if (!folders.length) list.append(h("p", { class: "picker-empty", text: "Вложенных папок нет" }));
      focus = 0;
    } catch (e) {
      error.textContent = e.message;
    }
  }

  up.addEventListener("click", () => parent && show(parent));
  list.addEventListener("keydown", (event) => {
    const rows = [...list.querySelectorAll(".picker-row")];
    if (event.key === "ArrowDown") choose(focus + 1);
    else if (event.key === "ArrowUp") choose(focus - 1);
    else if (event.key === "Enter" && rows[focus]) show(rows[focus].dataset.path);
    else if (event.key === "Backspace" && parent) show(parent);
    else return;
    event.preventDefault();
    event.stopPropagation();
  });

  return openDialog({
    title,
    className: "picker",
    body: h("div", { class: "picker-body" }, h("div", { class: "picker-head" }, up, path), list, error),
    buttons: [
      { text: "Отмена", value: null },
      { text: action, primary: true, id: "picker-accept", action: () => current || undefined },
    ],
    onOpen: () => { show("").catch(showError); list.focus(); },
  });
}
