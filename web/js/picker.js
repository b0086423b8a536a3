// Choosing a folder, on this computer (where a download goes, what a backup
// copies) or on a server (where a backup goes), on the engine's listings. As
// in the desktop's own chooser, a highlighted folder is the one chosen; with
// none, the folder being shown is.

import { call } from "./bridge.js";
import { h, icon } from "./dom.js";
import { openDialog } from "./dialog.js";
import { quote } from "./format.js";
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

// The chooser in a dialog, over `list(path)`, which answers the folder shown
// ({path, name, shownPath}), its `parent` (null at the top) and its `folders`
// ({name, path}). `id` names the path line and the accept button.
function folderDialog({ title, action, id, listLabel, start, list: listFolders }) {
  const chooser = folderChooser({ listLabel, pathId: `${id}-path`, action });
  const { path, list } = chooser;
  const up = h("button", { class: "button", type: "button", text: "Вверх" });
  const error = h("p", { class: "field-error", role: "alert" });
  let shown = null;
  let asked = 0;

  async function show(target) {
    const mine = ++asked;
    list.setAttribute("aria-busy", "true");
    try {
      const folder = await listFolders(target);
      if (mine !== asked) return;
      shown = folder;
      error.textContent = "";
      up.disabled = folder.parent === null;
      chooser.fill(folder, folder.folders, (e, i) => {
        const row = h("div", { class: "picker-row", role: "option", id: `${id}-${i}`, "aria-selected": "false" },
          icon("folder", "icon folder-icon"), nameView(e.name, "picker-name"));
        row.addEventListener("dblclick", () => show(e.path));
        return row;
      });
    } catch (e) {
      if (mine !== asked) return;
      // A start typed by hand may not exist yet (a backup creates it): the top instead.
      if (target && !shown) { show(""); return; }
      error.textContent = e.message;
    } finally {
      if (mine === asked) list.removeAttribute("aria-busy");
    }
  }

  const goUp = () => { if (shown && shown.parent !== null) show(shown.parent); };
  up.addEventListener("click", goUp);
  list.addEventListener("keydown", (event) => {
    if (!chooser.keys(event, show, goUp)) return;
    event.preventDefault();
    event.stopPropagation();
  });

  return openDialog({
    title,
    className: "picker",
    body: h("div", { class: "picker-body" }, h("div", { class: "picker-head" }, up, path), list, error),
    buttons: [
      { text: "Отмена", value: null },
      // Nothing is chosen before the first listing comes.
      { text: action, primary: true, id: `${id}-accept`, action: () => (shown ? chooser.chosen().path : undefined) },
    ],
    onOpen: (dialog) => {
      chooser.setAccept(dialog.querySelector(`#${id}-accept`));
      show(start);
      list.focus();
    },
  });
}

async function localFolders(target) {
  const listing = await call("fs.list", { path: target });
  return {
    path: listing.path, name: baseName(listing.path), shownPath: listing.path, parent: listing.parent || null,
    folders: listing.entries.filter((e) => e.dir).slice(0, LIMIT),
  };
}

// A folder on this computer, from the home folder.
export const pickFolder = (title, action) => folderDialog({ title, action, id: "picker", listLabel: "Папки", start: "", list: localFolders });

// One folder path on a server as the page keeps it: no empty pieces, no slash at either end.
export const cleanRemote = (text) => String(text).split("/").filter(Boolean).join("/");

// A folder on a server, from `start` (its top when that cannot be listed).
export function pickRemoteFolder(server, start) {
  const list = async (target) => {
    const listing = await call("remote.list", { server, path: target });
    const path = cleanRemote(listing.path ?? target);
    return {
      path, name: path.split("/").pop() || "/", shownPath: `/${path}`,
      parent: path ? path.split("/").slice(0, -1).join("/") : null,
      folders: (listing.entries || []).filter((e) => e.dir).slice(0, LIMIT).map((e) => ({ name: e.name, path: cleanRemote(e.path) })),
    };
  };
  return folderDialog({ title: "Папка на сервере", action: "Выбрать", id: "remote-picker", listLabel: "Папки на сервере", start: cleanRemote(start), list });
}
