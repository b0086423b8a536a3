// The sheet of keyboard shortcuts (F1).

import { h } from "./dom.js";
import { openDialog } from "./dialog.js";
import { keysOf as k } from "./keymap.js";

const rows = () => [
  ["Открыть", `${k("open")}, двойной щелчок`],
  ["Папка выше", `${k("up")}, ${k("parent")}`],
  ["Назад / вперёд", `${k("back")} / ${k("forward")}`],
  ["Ввести адрес", k("location")],
  ["Искать в папке", `${k("search")}, или начните вводить имя`],
  ["Переименовать", k("rename")],
  ["Свойства", k("properties")],
  ["В корзину / удалить с сервера", k("remove")],
  ["Отменить последнее действие", k("undo")],
  ["Создать папку", k("newFolder")],
  ["Выбрать всё", k("selectAll")],
  ["Копировать / вырезать / вставить", `${k("copy")} / ${k("cut")} / ${k("paste")}`],
  ["Скрытые файлы", k("hidden")],
  ["Закладка на папку", k("bookmark")],
  ["Список / значки", `${k("list")} / ${k("grid")}`],
  ["Меню действий", k("menu")],
  ["Обновить", k("refresh")],
  ["Передачи", k("transfers")],
  ["Настройки", k("settings")],
  ["Эта справка", k("help")],
  ["Выделение", "Shift+стрелки, Ctrl+щелчок, Shift+щелчок"],
];

export function showShortcuts() {
  return openDialog({
    title: "Клавиши",
    className: "shortcuts",
    body: h("table", { class: "keys" }, h("tbody", {}, rows().map(([what, keys]) =>
      h("tr", {}, h("th", { scope: "row", text: what }), h("td", {}, keys.split(/(, | \/ )/).map((part) => (/^(, | \/ )$/.test(part) ? part : h("kbd", { text: part })))))))),
    buttons: [{ text: "Закрыть", primary: true, submit: true, value: true }],
  });
}
