// Opening a file in another program: the desktop's default for its type, or
// one the user picks from those registered for it. With none registered the
// user is told so, rather than nothing happening.

import { call } from "./bridge.js";
import { h } from "./dom.js";
import { openDialog } from "./dialog.js";
import { quote } from "./format.js";
import { showError } from "./toast.js";

async function appsOf(entry) {
  try {
    return await call("fs.apps", { path: entry.path });
  } catch (error) {
    showError(error);
    return null;
  }
}

const launch = (entry, app) => call("fs.openWith", { path: entry.path, app: app.id }).catch(showError);

// «Открыть с помощью…»; `missing` when it comes up because no program opens
// the file by default.
export async function chooseApp(entry, found = null, missing = false) {
  const apps = found || (await appsOf(entry));
  if (!apps) return;
  const type = apps.type ? ` (${apps.type})` : "";
  if (!apps.apps.length) {
    await openDialog({
      title: "Нет программы для этого файла",
      body: h("p", { class: "dialog-text", text: `Для файлов этого типа${type} не установлено ни одной программы. Установите подходящую программу и попробуйте снова.` }),
      buttons: [{ text: "Закрыть", primary: true, submit: true, value: true }],
    });
    return;
  }
  const list = h("div", { class: "app-list", role: "radiogroup", "aria-label": "Программы" });
  apps.apps.forEach((app, i) => {
    const input = h("input", { type: "radio", name: "app", value: app.id, checked: i === 0 });
    list.append(h("label", { class: "radio app-choice" }, input, h("span", { text: app.default ? `${app.name} — по умолчанию` : app.name })));
  });
  const chosen = await openDialog({
    title: missing ? `Чем открыть ${quote(entry.name)}?` : "Открыть с помощью",
    body: h("div", {},
      missing ? h("p", { class: "dialog-text", text: `Для файлов этого типа${type} не выбрана программа по умолчанию.` }) : null,
      list),
    buttons: [
      { text: "Отмена", value: null },
      { text: "Открыть", primary: true, submit: true, action: () => apps.apps.find((a) => a.id === (list.querySelector("input:checked") || {}).value) || null },
    ],
    onOpen: () => { const first = list.querySelector("input"); if (first) first.focus(); },
  });
  if (chosen) await launch(entry, chosen);
}

// A double click or Enter on a file: its default program, or the choice.
export async function openFile(entry) {
  const apps = await appsOf(entry);
  if (!apps) return;
  const preferred = apps.apps.find((a) => a.default);
  if (preferred) await launch(entry, preferred);
  else await chooseApp(entry, apps, true);
}
