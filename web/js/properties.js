// The properties of an item (Alt+Enter): where it is, what it is, how big,
// when changed, who owns it. A folder's size is counted in the background
// while the dialog is open; closing it stops the count.

import { call } from "./bridge.js";
import { h } from "./dom.js";
import { openDialog } from "./dialog.js";
import * as fmt from "./format.js";
import { visibleText } from "./names.js";
import { showError } from "./toast.js";

const row = (label, value, cls = "") =>
  [h("dt", { text: label }), h("dd", { class: cls }, value instanceof Node ? value : h("span", { text: value }))];

const fullDate = (ms) => (ms ? new Date(ms).toLocaleString("ru-RU", { dateStyle: "long", timeStyle: "short" }) : "—");

function counted(result) {
  const parts = [fmt.count(result.files, fmt.FILES), fmt.count(result.folders, fmt.FOLDERS)];
  const text = `${fmt.size(result.bytes)} (${parts.join(", ")})`;
  return result.unreadable ? `${text}; не удалось прочитать папок: ${fmt.number(result.unreadable)}` : text;
}

const parentOf = (path) => path.replace(/\/[^/]*\/?$/, "") || "/";

// `entry` as the listing gives it; `remote` when it is on a server, where
// the listing is all there is to show.
export async function showProperties(entry, remote = null) {
  let info = entry;
  if (!remote) {
    try {
      info = await call("fs.properties", { path: entry.path });
    } catch (error) {
      showError(error);
      return;
    }
  }
  const id = `measure-${Math.random().toString(36).slice(2)}`;
  const size = h("span", { class: "properties-size", text: info.dir ? (remote ? "—" : "Подсчёт…") : fmt.size(info.size) });
  const list = h("dl", { class: "properties" },
    row("Имя", visibleText(info.name)),
    row("Тип", info.type || (info.dir ? "Папка" : "Файл")),
    info.link !== undefined ? row("Ссылается на", visibleText(info.link)) : [],
    row("Расположение", visibleText(remote ? `${remote}/${parentOf(entry.path).replace(/^\/+/, "")}` : parentOf(info.path)), "properties-path"),
    row("Размер", size),
    row("Изменён", fullDate(info.mtime)),
    remote ? [] : row("Открыт", fullDate(info.atime)),
    remote ? [] : row("Владелец", `${visibleText(info.owner)}, группа ${visibleText(info.group)}`),
    remote ? [] : row("Права", `${info.permissions} (${info.mode})`));
  let open = true;
  if (info.dir && !remote) {
    call("fs.measure", { path: entry.path, id }).then((result) => {
      size.textContent = counted(result);
    }, (error) => {
      if (open) size.textContent = error.message;
    });
  }
  await openDialog({
    title: "Свойства",
    className: "properties-dialog",
    body: list,
    buttons: [{ text: "Закрыть", primary: true, submit: true, value: true }],
  });
  open = false;
  if (info.dir && !remote) call("fs.measureStop", { id }).catch(() => {});
}
