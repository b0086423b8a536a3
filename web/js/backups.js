// Backup jobs: their list in the sidebar and a job's own page with its last
// report, its errors and, while it runs, its progress.

import { call, on } from "./bridge.js";
import { $, h, icon, rovingFocus } from "./dom.js";
import * as fmt from "./format.js";
import * as pane from "./pane.js";
import { snapshot, subscribe, server as serverById } from "./state.js";
import { showError } from "./toast.js";
import { editJob, parseTime, removeJob } from "./backup-editor.js";
import { confirmDialog } from "./dialog.js";
import { visibleText } from "./names.js";
import { openRestore, renderRestore } from "./restore.js";

const BACKUP_ICON = "M4 7a8 8 0 0 1 14.3-2.7M20 17a8 8 0 0 1-14.3 2.7M18.5 2v3h-3M5.5 22v-3h3M12 8v4l3 2";
const ERRORS = ["ошибка", "ошибки", "ошибок"];

function backupIcon(cls = "icon") {
  const svg = icon("file", cls);
  svg.firstChild.setAttribute("d", BACKUP_ICON);
  return svg;
}

const jobById = (id) => (snapshot.backups || []).find((j) => j.id === id);

// ---- texts ----

const hhmm = new Intl.DateTimeFormat("ru", { hour: "2-digit", minute: "2-digit" });
const dayThisYear = new Intl.DateTimeFormat("ru", { day: "numeric", month: "long" });
const dayOtherYear = new Intl.DateTimeFormat("ru", { day: "numeric", month: "long", year: "numeric" });

function dayStart(d, shift = 0) {
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() + shift).getTime();
}

// When a job last ran, short for the sidebar ("сегодня в 03:00", "вчера",
// "12 декабря") or in full for its page.
export function lastRunText(ms, full = false, now = new Date()) {
  if (!ms) return "Ещё не запускалось";
  const d = new Date(ms);
  const t = d.getTime();
  if (t >= dayStart(now) && t < dayStart(now, 1)) return `сегодня в ${hhmm.format(d)}`;
  if (t >= dayStart(now, -1) && t < dayStart(now)) return full ? `вчера в ${hhmm.format(d)}` : "вчера";
  const day = (d.getFullYear() === now.getFullYear() ? dayThisYear : dayOtherYear).format(d);
  return full ? `${day} в ${hhmm.format(d)}` : day;
}

// When the schedule starts a job next: "сегодня в 03:00", "завтра в 03:00",
// "18 декабря в 03:00"; a moment already come waits only for the next pass.
export function nextRunText(ms, now = new Date()) {
  if (ms <= now.getTime()) return "в ближайшую минуту";
  const d = new Date(ms);
  if (ms < dayStart(now, 1)) return `сегодня в ${hhmm.format(d)}`;
  if (ms < dayStart(now, 2)) return `завтра в ${hhmm.format(d)}`;
  const day = (d.getFullYear() === now.getFullYear() ? dayThisYear : dayOtherYear).format(d);
  return `${day} в ${hhmm.format(d)}`;
}

// When the schedule starts a daily job next: today's time until a run has
// followed it, then tomorrow's.
function nextRunOf(job, now = new Date()) {
  const time = parseTime(job.time);
  if (!job.daily || !time) return null;
  const [hour, minute] = time.split(":").map(Number);
  const today = new Date(now.getFullYear(), now.getMonth(), now.getDate(), hour, minute).getTime();
  if ((job.lastRun || 0) < today && !job.running) return today;
  return new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1, hour, minute).getTime();
}

// A participle that agrees with the count: «отправлен 1 файл», «отправлено 5 файлов».
const agree = (n, one, other) => (fmt.plural(n, ["one", "few", "many"]) === "one" ? one : other);

function outcome(job) {
  const r = job.report;
  if (!r) return null;
  if (job.fatal) return { kind: "fatal", text: "Не удалось завершить" };
  if (r.cancelled) return { kind: "cancelled", text: "Остановлено" };
  if (r.failed > 0 || (job.errors || []).length) return { kind: "errors", text: "Завершено с ошибками" };
  return { kind: "ok", text: "Завершено успешно" };
}

export function reportLines(r) {
  const lines = [];
  const up = Number(r.uploaded) || 0;
  const skipped = Number(r.skipped) || 0;
  const failed = Number(r.failed) || 0;
  lines.push(up ? `${agree(up, "Отправлен", "Отправлено")} ${fmt.count(up, fmt.FILES)}, ${fmt.size(r.bytes)}` : "Ничего не отправлено");
  if (skipped) lines.push(`${agree(skipped, "Пропущен", "Пропущено")} без изменений ${fmt.count(skipped, fmt.FILES)}`);
  if (failed) lines.push(fmt.count(failed, ERRORS));
  if (r.cancelled) lines.push("Копирование остановлено до конца");
  return lines;
}

// «из 21 файла», «из 5 файлов»: after «из» the count takes the genitive.
const ofFiles = (n) => `из ${new Intl.NumberFormat("ru").format(n)}\u00a0${agree(n, "файла", "файлов")}`;

// ---- the sidebar ----

let section = null;
let list = null;

function jobItem(job, active) {
  const state = outcome(job);
  let when = lastRunText(job.lastRun);
  if (job.running) {
    const p = job.progress;
    when = p && p.total ? `Выполняется, ${Math.floor((100 * p.done) / p.total)}\u00a0%` : "Выполняется…";
  }
  const bad = state && (state.kind === "fatal" || state.kind === "errors");
  const mark = bad
    ? h("span", { class: `job-mark ${state.kind}`, title: state.text, role: "img", "aria-label": state.text }, icon("warning"))
    : null;
  const li = h("li", {
    class: `side-item job-item ${active ? "active" : ""} ${job.running ? "running" : ""}`,
    role: "treeitem", tabindex: "-1", "aria-selected": active ? "true" : "false",
  }, job.running ? h("span", { class: "spinner small", "aria-hidden": "true" }) : backupIcon(),
  h("span", { class: "job-text" },
    h("span", { class: "side-label", text: job.name || "Без названия", title: job.name }),
    h("span", { class: "job-when", text: when })),
  mark);
  li.dataset.job = job.id;
  li.addEventListener("click", () => openJob(job.id));
  li.addEventListener("keydown", (event) => {
    if (event.key === "Enter" || event.key === " ") { event.preventDefault(); openJob(job.id, true); }
  });
  return li;
}

function renderSidebar() {
  const shown = pane.shown();
  const hadFocus = list.contains(document.activeElement) ? document.activeElement.dataset.job : null;
  const jobs = snapshot.backups || [];
  if (!jobs.length) {
    list.replaceChildren(h("li", { class: "side-empty", role: "treeitem", "aria-disabled": "true" }, h("span", { text: "Заданий пока нет" })));
    return;
  }
  list.replaceChildren(...jobs.map((j) => jobItem(j, shown === `job:${j.id}`)));
  rovingFocus(list);
  if (hadFocus) {
    const again = list.querySelector(`[data-job="${CSS.escape(hadFocus)}"]`);
    if (again) {
      list.querySelectorAll(".side-item").forEach((el) => { el.tabIndex = el === again ? 0 : -1; });
      again.focus();
    }
  }
}

// ---- a job's page ----

let page = null;   // {id, root, parts, errorsKey}
let pending = null; // a job just saved, shown once the engine's next state has it

function fact(label, value) {
  return [h("dt", { text: label }), h("dd", {}, value)];
}

function busyCall(button, method, args) {
  if (button.disabled) return;
  button.disabled = true;
  call(method, args).catch(showError).finally(() => { button.disabled = false; });
}

function buildPage(id) {
  const title = h("h1", { class: "job-title", id: "job-title" });
  const run = h("button", { class: "button primary", type: "button", id: "job-run" });
  const edit = h("button", { class: "button", type: "button", id: "job-edit", text: "Изменить" });
  const remove = h("button", { class: "button danger-text", type: "button", id: "job-remove", text: "Удалить" });
  const restore = h("button", { class: "button", type: "button", id: "job-restore", text: "Восстановить…" });
  restore.addEventListener("click", () => { const job = jobById(id); if (job) openRestore(job).catch(showError); });
  run.addEventListener("click", () => {
    const job = jobById(id);
    if (job) busyCall(run, job.running ? "backup.stop" : "backup.run", { id });
  });
  edit.addEventListener("click", () => { const job = jobById(id); if (job) edited(editJob(job)); });
  remove.addEventListener("click", () => { const job = jobById(id); if (job) removeJob(job); });
  const parts = {
    title, run, restore,
    facts: h("dl", { class: "job-facts" }),
    progress: h("section", { class: "job-progress", id: "job-progress", "aria-label": "Ход копирования", role: "status", "aria-live": "polite" }),
    fatal: h("div", { class: "job-fatal", id: "job-fatal", role: "alert" }),
    report: h("section", { class: "job-report", id: "job-report", "aria-labelledby": "job-report-title" }),
    errors: h("section", { class: "job-errors-box", id: "job-errors-box", "aria-labelledby": "job-errors-title" }),
    restored: h("section", { class: "job-report", id: "job-restore", "aria-labelledby": "restore-title", "aria-live": "polite" }),
  };
  const root = h("div", { class: "job-page" },
    h("header", { class: "job-head" }, backupIcon("icon job-icon"), title,
      h("div", { class: "job-actions" }, run, restore, edit, remove)),
    parts.facts, parts.progress, parts.fatal, parts.report, parts.errors, parts.restored);
  return { id, root, parts, errorsKey: null };
}

function renderFacts(job, dl) {
  const s = serverById(job.server);
  const sources = (job.sources || []).length
    ? h("ul", { class: "job-sources" }, job.sources.map((p) => h("li", { text: visibleText(p), title: visibleText(p) })))
    : h("span", { class: "muted", text: "Папки не выбраны" });
  const remote = job.remote ? `/${job.remote}` : "/ (корневая папка)";
  dl.replaceChildren(
    ...fact("Папки на компьютере", sources),
    ...fact("Сервер", s ? s.name : h("span", { class: "warning-text", text: "Сервер не найден" })),
    ...fact("Папка на сервере", remote),
    ...fact("Расписание", job.daily ? `Каждый день в ${job.time}` : "Только вручную"),
    ...(nextRunOf(job) ? fact("Следующий запуск", nextRunText(nextRunOf(job))) : []),
    ...fact("Последний успешный", job.lastSuccess ? lastRunText(job.lastSuccess, true) : "Ещё не было"),
    ...fact("Зеркало", job.mirror ? "Включено: то, чего нет на компьютере, удаляется с сервера" : "Выключено"));
}

function renderProgress(job, box) {
  if (!job.running) { box.hidden = true; box.replaceChildren(); return; }
  box.hidden = false;
  const p = job.progress;
  const bar = h("progress", { class: "job-bar", id: "job-bar", "aria-label": "Ход копирования" });
  if (p && p.total > 0) {
    bar.max = p.total;
    bar.value = Math.min(p.done, p.total);
  }
  const lines = p
    ? [h("p", { class: "job-count", id: "job-count", text: `Обработано ${new Intl.NumberFormat("ru").format(p.done)} ${ofFiles(p.total)}` }),
      h("p", { class: "muted", text: p.uploaded ? `${agree(p.uploaded, "Отправлен", "Отправлено")} ${fmt.count(p.uploaded, fmt.FILES)}, ${fmt.size(p.bytes)}` : "Пока ничего не отправлено" }),
      p.current ? h("p", { class: "job-current muted", id: "job-current", title: visibleText(p.current) }, "Сейчас: ", h("bdi", { dir: "ltr", text: visibleText(p.current) })) : null]
    : [h("p", { class: "job-count", text: "Подготовка: подсчёт файлов…" })];
  box.replaceChildren(h("h2", { class: "job-section-title", text: "Выполняется" }), bar, ...lines.filter(Boolean));
}

function renderReport(job, box) {
  const state = outcome(job);
  const head = h("h2", { class: "job-section-title", id: "job-report-title", text: "Последний запуск" });
  if (!state) {
    box.replaceChildren(head, h("p", { class: "muted", text: job.running ? "Это первый запуск" : "Задание ещё не запускалось. Нажмите «Запустить», чтобы сделать первую копию." }));
    return;
  }
  box.replaceChildren(head,
    h("p", { class: `job-outcome ${state.kind}`, id: "job-outcome" },
      h("strong", { text: state.text }), h("span", { class: "muted", text: ` · ${lastRunText(job.lastRun, true)}` })),
    h("ul", { class: "job-lines", id: "job-lines" }, reportLines(job.report).map((t) => h("li", { text: t }))),
    ...heldDeletions(job));
}

// Deletions the mirror held back wait for the user's word, for that run only.
function heldDeletions(job) {
  const held = (job.report && job.report.held) || 0;
  if (!held || job.running) return [];
  const items = fmt.count(held, fmt.OBJECTS);
  const button = h("button", { class: "button danger-text", type: "button", id: "job-delete-anyway", text: "Удалить всё равно" });
  button.addEventListener("click", async () => {
    const ok = await confirmDialog("Удаление копий на сервере",
      `Задание запустится и удалит с сервера копии, которых нет на компьютере (${items}). Продолжить?`,
      "Удалить всё равно");
    if (ok) busyCall(button, "backup.run", { id: job.id, deleteAnyway: true });
  });
  return [h("div", { class: "job-held", id: "job-held", role: "note" },
    h("p", { text: `Не удалено с сервера: ${items}. Их нет на компьютере, но так много удалений похоже на ошибку (диск не подключён или папка пуста).` }),
    button)];
}

function renderErrors(job, box, pageState) {
  const errors = job.errors || [];
  const key = JSON.stringify(errors);
  if (key === pageState.errorsKey) return;   // keeps the list's scroll while progress comes in
  pageState.errorsKey = key;
  if (!errors.length) { box.hidden = true; box.replaceChildren(); return; }
  box.hidden = false;
  const more = job.report && job.report.failed > errors.length
    ? h("p", { class: "muted", text: `Показаны первые ${fmt.count(errors.length, ["сообщение", "сообщения", "сообщений"])}` })
    : null;
  box.replaceChildren(
    h("h2", { class: "job-section-title", id: "job-errors-title", text: `Сообщения об ошибках (${fmt.number(errors.length)})` }),
    h("ul", { class: "job-errors", id: "job-errors", tabindex: "0", "aria-labelledby": "job-errors-title" },
      errors.map((line) => h("li", { text: line }))),
    ...(more ? [more] : []));
}

function renderPage() {
  if (!page) return;
  const job = jobById(page.id);
  if (!job) { pane.close(); return; }
  const { parts } = page;
  parts.title.textContent = job.name || "Без названия";
  parts.run.textContent = job.running ? "Остановить" : "Запустить";
  parts.run.classList.toggle("primary", !job.running);
  parts.run.disabled = !job.running && !(job.sources || []).length;
  parts.run.title = parts.run.disabled ? "Добавьте папки в задание" : "";
  renderFacts(job, parts.facts);
  renderProgress(job, parts.progress);
  parts.fatal.hidden = !job.fatal;
  parts.fatal.replaceChildren(...(job.fatal ? [icon("warning"), h("div", {},
    h("strong", { text: "Копирование прервано" }), h("p", { id: "job-fatal-text", text: job.fatal }))] : []));
  renderReport(job, parts.report);
  renderErrors(job, parts.errors, page);
  // Only a job that has run has a copy to restore from.
  parts.restore.disabled = !job.lastRun || Boolean(job.restore && job.restore.running);
  renderRestore(job, parts.restored);
}

// A job saved in the editor is shown.
async function edited(asked) {
  const result = await asked;
  if (typeof result === "string" && result !== "removed") openJob(result, true);
}

function openJob(id, focus = false) {
  const job = jobById(id);
  if (!job) {
    pending = { id, focus };
    return;
  }
  pending = null;
  if (!page || page.id !== id || pane.shown() !== `job:${id}`) {
    const mine = buildPage(id);
    page = mine;
    pane.show(`job:${id}`, mine.root, `Задание «${job.name}»`, () => {
      if (page === mine) page = null;
      renderSidebar();
    });
  }
  renderPage();
  renderSidebar();
  if (focus) page.parts.run.focus();
}

export function init() {
  section = $("side-backups");
  const add = h("button", { class: "icon-button small", type: "button", id: "add-job", "aria-label": "Новое задание", title: "Новое задание" }, icon("plus"));
  add.addEventListener("click", () => edited(editJob(null)));
  list = h("ul", { id: "jobs", class: "side-list", role: "tree", "aria-labelledby": "backups-title" });
  section.setAttribute("aria-labelledby", "backups-title");
  section.replaceChildren(h("div", { class: "side-head" }, h("h2", { id: "backups-title", class: "side-title", text: "Резервные копии" }), add), list);
  section.hidden = false;
  // A click on the desktop's notice of a run.
  on("backup.show", (payload) => { if (payload && typeof payload.id === "string") openJob(payload.id, true); });
  subscribe(() => {
    if (pending && jobById(pending.id)) openJob(pending.id, pending.focus);
    renderSidebar();
    renderPage();
  });
  renderSidebar();
}
