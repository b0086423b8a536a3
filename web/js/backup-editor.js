// The backup job editor: what to copy, where to, mirror, the daily time; and
// removing a job.

import { call } from "./bridge.js";
import { field, h, icon } from "./dom.js";
import { confirmDialog, openDialog } from "./dialog.js";
import * as fmt from "./format.js";
import { cleanRemote, pickFolder, pickRemoteFolder } from "./picker.js";
import * as pane from "./pane.js";
import { snapshot } from "./state.js";
import { showError, toast } from "./toast.js";

// Hours 0–23 and minutes 0–59, one or two digits each, as the schedule reads them.
export function parseTime(text) {
  const m = /^\s*(\d{1,2})\s*:\s*(\d{1,2})\s*$/.exec(String(text));
  if (!m) return null;
  const hour = Number(m[1]);
  const minute = Number(m[2]);
  if (hour > 23 || minute > 59) return null;
  return `${String(hour).padStart(2, "0")}:${String(minute).padStart(2, "0")}`;
}

// What users most often leave out of a copy; each a pattern the run understands.
const SUGGESTED_EXCLUSIONS = [
  { pattern: ".cache/", label: "Кэш (.cache)" },
  { pattern: ".local/share/Trash/", label: "Корзина" },
  { pattern: ".Trash-*/", label: "Корзина на дисках" },
  { pattern: "*.tmp", label: "Временные файлы" },
  { pattern: "*.lokka-part", label: "Недокачанные файлы" },
  { pattern: "node_modules/", label: "node_modules" },
];

// One pattern a line; blank lines and surrounding spaces do not count.
const exclusionLines = (text) => String(text).split("\n").map((l) => l.trim()).filter(Boolean);

export async function removeJob(job) {
  const ok = await confirmDialog("Удаление задания",
    `Удалить задание ${fmt.quote(job.name || "Без названия")}? Уже сделанные копии на сервере и файлы на компьютере останутся.`);
  if (!ok) return false;
  try {
    await call("backup.remove", { id: job.id });
    if (pane.shown() === `job:${job.id}`) pane.close();
    toast(`Задание ${fmt.quote(job.name || "Без названия")} удалено`);
    return true;
  } catch (error) {
    showError(error);
    return false;
  }
}

// Opens the editor for `job`, or for a new job when it is null. Gives the id
// of the job saved, "removed", or null.
export async function editJob(job) {
  const servers = snapshot.servers || [];
  const sources = [...((job && job.sources) || [])];
  const name = h("input", { class: "field", type: "text", id: "job-name", "aria-label": "Название", value: job ? job.name : "Резервная копия", autocomplete: "off" });
  const sourceList = h("ul", { class: "source-list", id: "job-sources", "aria-label": "Папки для копирования" });
  const addSource = h("button", { class: "button", type: "button", id: "job-add-source" }, icon("plus"), h("span", { text: "Добавить папку…" }));
  const server = h("select", { class: "field", id: "job-server", "aria-label": "Сервер" });
  const remote = h("input", { class: "field", type: "text", id: "job-remote", value: job ? job.remote : "", placeholder: "Например, Копии/Ноутбук", autocomplete: "off", spellcheck: "false" });
  const browse = h("button", { class: "button", type: "button", id: "job-browse-remote", text: "Выбрать…" });
  const mirror = h("input", { type: "checkbox", role: "switch", id: "job-mirror", checked: !!(job && job.mirror) });
  const warning = h("p", { class: "mirror-warning", id: "mirror-warning", role: "alert" }, icon("warning"),
    h("span", { text: "С сервера будут удалены файлы и папки, которых нет в выбранных папках на компьютере. Удалённое так с сервера не вернуть." }));
  const daily = h("input", { type: "checkbox", role: "switch", id: "job-daily", checked: !!(job && job.daily) });
  const time = h("input", { class: "field time-field", type: "text", id: "job-time", value: job ? job.time : "03:00", inputmode: "numeric", maxlength: "5", placeholder: "03:00", "aria-label": "Время запуска, ЧЧ:ММ", autocomplete: "off", "aria-describedby": "job-time-error" });
  const timeError = h("p", { class: "field-error", id: "job-time-error" });
  const exclude = h("textarea", { class: "field exclude-field", id: "job-exclude", rows: "3", spellcheck: "false", autocomplete: "off", "aria-describedby": "job-exclude-hint" });
  exclude.value = ((job && job.exclude) || []).join("\n");
  const suggestions = h("div", { class: "exclude-suggestions", id: "job-exclude-suggestions", role: "group", "aria-label": "Часто исключают" });
  const formError = h("p", { class: "field-error", id: "job-form-error", role: "alert" });
  let saveButton = null;

  for (const s of servers) server.append(h("option", { value: s.id, text: s.name }));
  if (job && job.server && !servers.some((s) => s.id === job.server)) {
    server.append(h("option", { value: job.server, text: "Сервер удалён" }));
  }
  if (job) server.value = job.server;
  if (!servers.length && !job) server.append(h("option", { value: "", text: "Сначала добавьте сервер" }));

  function drawSources() {
    if (!sources.length) {
      sourceList.replaceChildren(h("li", { class: "source-empty", text: "Папки ещё не выбраны" }));
      return;
    }
    sourceList.replaceChildren(...sources.map((p, i) => {
      const drop = h("button", { class: "icon-button small", type: "button", "aria-label": `Убрать папку ${fmt.quote(p)}`, title: "Убрать" }, icon("close"));
      drop.addEventListener("click", () => {
        sources.splice(i, 1);
        drawSources();
        (sourceList.querySelector("button") || addSource).focus();
      });
      return h("li", { class: "source-item" }, icon("folder", "icon folder-icon"), h("span", { class: "source-path", text: p, title: p }), drop);
    }));
  }

  function checkTime() {
    const ok = parseTime(time.value) !== null;
    time.setAttribute("aria-invalid", ok ? "false" : "true");
    timeError.textContent = ok ? "" : "Укажите время в виде ЧЧ:ММ, от 00:00 до 23:59";
    if (saveButton) saveButton.disabled = !ok;
    return ok;
  }

  const showMirror = () => { warning.hidden = !mirror.checked; };

  // A suggestion already in the list is not offered again.
  function drawSuggestions() {
    const have = new Set(exclusionLines(exclude.value));
    const offered = SUGGESTED_EXCLUSIONS.filter((s) => !have.has(s.pattern));
    suggestions.hidden = !offered.length;
    suggestions.replaceChildren(...offered.map((s) => {
      const add = h("button", { class: "button small exclude-suggestion", type: "button", title: s.pattern, "aria-label": `Исключить: ${s.label} (${s.pattern})` }, icon("plus"), h("span", { text: s.label }));
      add.dataset.pattern = s.pattern;
      add.addEventListener("click", () => {
        const lines = exclusionLines(exclude.value);
        lines.push(s.pattern);
        exclude.value = lines.join("\n");
        drawSuggestions();
        exclude.focus();
      });
      return add;
    }));
  }
  exclude.addEventListener("input", drawSuggestions);

  addSource.addEventListener("click", async () => {
    const path = await pickFolder("Папка для копирования", "Добавить");
    if (path && !sources.includes(path)) sources.push(path);
    drawSources();
    addSource.focus();
  });
  browse.addEventListener("click", async () => {
    if (!server.value) { formError.textContent = "Сначала выберите сервер"; return; }
    const picked = await pickRemoteFolder(server.value, remote.value);
    if (picked !== null && picked !== undefined) remote.value = picked;
    remote.focus();
  });
  mirror.addEventListener("change", showMirror);
  time.addEventListener("input", checkTime);

  async function save() {
    formError.textContent = "";
    const at = parseTime(time.value);
    if (!checkTime()) {
      time.focus();
      setTimeout(checkTime);   // the dialog frees the button once this returns
      return undefined;
    }
    if (!server.value) { formError.textContent = "Выберите сервер, на который копировать"; server.focus(); return undefined; }
    if (!sources.length) { formError.textContent = "Добавьте хотя бы одну папку"; addSource.focus(); return undefined; }
    const id = job ? job.id : crypto.randomUUID().toUpperCase();
    const args = {
      id, name: name.value.trim(), server: server.value, remote: cleanRemote(remote.value),
      sources, mirror: mirror.checked, daily: daily.checked, time: at, exclude: exclusionLines(exclude.value),
    };
    try {
      await call("backup.save", args);
    } catch (error) {
      formError.textContent = error.message;
      return undefined;
    }
    toast(job ? "Задание сохранено" : `Задание ${fmt.quote(args.name || "Без названия")} создано`);
    return id;
  }

  drawSources();
  drawSuggestions();
  showMirror();
  const buttons = [];
  if (job) buttons.push({ text: "Удалить задание", danger: true, id: "job-delete", action: async () => ((await removeJob(job)) ? "removed" : undefined) });
  buttons.push({ text: "Отмена", value: null }, { text: "Сохранить", primary: true, submit: true, id: "job-save", action: save });
  return openDialog({
    title: job ? "Изменить задание" : "Новое задание",
    className: "job-editor",
    body: h("div", { class: "form-grid" },
      field("Название", name),
      h("div", { class: "field-label" }, h("span", { class: "field-caption", text: "Что копировать" }), sourceList, h("div", {}, addSource)),
      h("div", { class: "field-label" }, h("label", { class: "field-caption", for: "job-exclude", text: "Не копировать" }), exclude,
        h("small", { class: "field-hint", id: "job-exclude-hint", text: "По шаблону на строку: *.tmp — файлы с таким окончанием где угодно, node_modules/ — такие папки на любой глубине, /build/ — только в самой выбранной папке. Исключённое не удаляется с сервера и зеркалом." }),
        suggestions),
      field("Сервер", server),
      field("Папка на сервере", h("div", { class: "field-row" }, remote, browse), "Пустое поле — корневая папка сервера; недостающие папки будут созданы"),
      h("div", { class: "field-label" },
        h("label", { class: "switch-row" }, h("span", { text: "Зеркало: удалять с сервера то, чего нет на компьютере" }), mirror), warning),
      h("div", { class: "field-label" },
        h("div", { class: "switch-row" }, h("label", { for: "job-daily", text: "Каждый день в" }), h("span", { class: "daily-controls" }, time, daily)),
        timeError),
      formError),
    buttons,
    onOpen: (dialog) => {
      saveButton = dialog.querySelector("#job-save");
      checkTime();
      name.focus();
      name.select();
    },
  });
}
