// Choosing a local folder (where a download goes, what a backup copies), on
// the engine's listing. As in the desktop's own chooser, a highlighted folder
// is the one chosen; with none, the folder being shown is.

import { call } from "./bridge.js";
import { h, icon } from "./dom.js";
import { openDialog } from "./dialog.js";
import { quote } from "./format.js";
import { showError } from "./toast.js";
import { nameView } from "./names.js";

const LIMIT = 5000;

// The last name of an absolute local path; "/" for the root.
const baseName = (path) => path.split("/").filter(Boolean).pop() || "/";

// The picker's shared parts: the path line, the list with one highlighted
// row at most, and the accept button that names what it takes.
export function folderChooser({ listLabel, pathId, action }) {
  const path = h("p", { class: "picker-path", id: pathId });
  const list = h("div", { class: "picker-list", role: "listbox", "aria-label": listLabel, tabindex: "0" });
  let selected = -1;
  let accept = null;
  let shown = { path: "", name: "" };

  const rows = () => [...list.querySelectorAll(".picker-row")];
  const chosen = () => {
    const row = rows()[selected];
    return row ? { path: row.dataset.path, name: row.dataset.name } : shown;
  };
  const label = () => {
    if (accept) accept.textContent = `${action} ${quote(chosen().name)}`;
  };
  const choose = (i) => {
    const all = rows();
    if (!all.length) return;
    selected = Math.max(0, Math.min(all.length - 1, i));
    all.forEach((el, k) => el.setAttribute("aria-selected", k === selected ? "true" : "false"));
    list.setAttribute("aria-activedescendant", all[selected].id);
    all[selected].scrollIntoView({ block: "nearest" });
    label();
  };

  return {
    path, list, choose, chosen, label,
    get selected() { return selected; },
    setAccept(button) { accept = button; label(); },
    // Shows a folder's subfolders with nothing highlighted.
    fill(folder, entries, makeRow) {
      shown = folder;
      // Isolated left to right: the line is ellipsized at its start, and a
      // right-to-left line would move the slashes to the wrong end.
      path.replaceChildren(h("bdi", { dir: "ltr", text: folder.shownPath }));
      selected = -1;
      list.removeAttribute("aria-activedescendant");
      list.replaceChildren(...entries.map((e, i) => {
        const row = makeRow(e, i);
        row.dataset.path = e.path;
        row.dataset.name = e.name;
        row.addEventListener("click", () => choose(i));
        return row;
      }));
      if (!entries.length) list.append(h("p", { class: "picker-empty", text: "Вложенных папок нет" }));
      label();
    },
    // Arrows highlight, Enter opens the highlighted folder.
    keys(event, open, up) {
      const row = rows()[selected];
      if (event.key === "ArrowDown") choose(selected + 1);
      else if (event.key === "ArrowUp") choose(selected < 0 ? 0 : selected - 1);
      else if (event.key === "Enter" && row) open(row.dataset.path);
      else if (event.key === "Backspace") up();
      else return false;
      return true;
    },
  };
}

export function pickFolder(title, action) {
  const chooser = folderChooser({ listLabel: "Папки", action });
  const { path, list } = chooser;
  const up = h("button", { class: "button", type: "button", text: "Вверх" });
  const error = h("p", { class: "field-error", role: "alert" });
  let parent = null;

  async function show(target) {
    try {
      const listing = await call("fs.list", { path: target });
      parent = listing.parent;
      error.textContent = "";
      up.disabled = !parent;
      const folders = listing.entries.filter((e) => e.dir).slice(0, LIMIT);
      chooser.fill({ path: listing.path, name: baseName(listing.path), shownPath: listing.path }, folders, (e, i) => {
        const row = h("div", { class: "picker-row", role: "option", id: `pk-${i}`, "aria-selected": "false" }, icon("folder", "icon folder-icon"), nameView(e.name, "picker-name"));
        row.addEventListener("dblclick", () => show(e.path));
        return row;
      });
    } catch (e) {
      error.textContent = e.message;
    }
  }

  up.addEventListener("click", () => parent && show(parent));
  list.addEventListener("keydown", (event) => {
    if (!chooser.keys(event, show, () => parent && show(parent))) return;
    event.preventDefault();
    event.stopPropagation();
  });

  return openDialog({
    title,
    className: "picker",
    body: h("div", { class: "picker-body" }, h("div", { class: "picker-head" }, up, path), list, error),
    buttons: [
      { text: "Отмена", value: null },
      { text: action, primary: true, id: "picker-accept", action: () => chooser.chosen().path || undefined },
    ],
    onOpen: (dialog) => {
      chooser.setAccept(dialog.querySelector("#picker-accept"));
      show("").catch(showError);
      list.focus();
    },
  });
}
