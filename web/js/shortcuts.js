// The sheet of keyboard shortcuts (F1).

import { h } from "./dom.js";
import { openDialog } from "./dialog.js";

const KEYS = [
  ["Открыть", "Enter, двойной щелчок"],
  ["Папка выше", "Alt+↑, Backspace"],
  ["Назад / вперёд", "Alt+← / Alt+→"],
  ["Ввести адрес", "Ctrl+L"],
  ["Искать в папке", "Ctrl+F, или начните вводить имя"],
  ["Переименовать", "F2"],
  ["Свойства", "Alt+Enter"],
  ["В корзину / удалить с сервера", "Delete"],
  ["Отменить последнее действие", "Ctrl+Z"],
  ["Создать папку", "Ctrl+Shift+N"],
  ["Выбрать всё", "Ctrl+A"],
  ["Копировать / вырезать / вставить", "Ctrl+C / Ctrl+X / Ctrl+V"],
  ["Скрытые файлы", "Ctrl+H, Alt+."],
  ["Закладка на папку", "Ctrl+D"],
  ["Список / значки", "Ctrl+1 / Ctrl+2"],
  ["Меню действий", "Shift+F10, клавиша меню"],
  ["Обновить", "F5, Ctrl+R"],
  ["Передачи", "Ctrl+Shift+T"],
  ["Настройки", "Ctrl+,"],
  ["Эта справка", "F1"],
  ["Выделение", "Shift+стрелки, Ctrl+щелчок, Shift+щелчок"],
];

export function showShortcuts() {
  return openDialog({
    title: "Клавиши",
    className: "shortcuts",
    body: h("table", { class: "keys" }, h("tbody", {}, KEYS.map(([what, keys]) =>
      h("tr", {}, h("th", { scope: "row", text: what }), h("td", {}, keys.split(/(, | \/ )/).map((k) => (/^(, | \/ )$/.test(k) ? k : h("kbd", { text: k })))))))),
    buttons: [{ text: "Закрыть", primary: true, submit: true, value: true }],
  });
}
