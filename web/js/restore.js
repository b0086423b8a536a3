// Restoring what a backup job saved: its copy on the server, browsed on the
// engine's remote listing, goes back to the folders it came from or into a
// chosen one. Nothing on the computer is replaced unless the user says so.

import { call } from "./bridge.js";
import { h, entryIcon } from "./dom.js";
import { openDialog } from "./dialog.js";
import { folderChooser, pickFolder } from "./picker.js";
import * as fmt from "./format.js";
import { snapshot } from "./state.js";
import { showError } from "./toast.js";
import { nameView, visibleText } from "./names.js";

const clean = (text) => String(text).split("/").filter(Boolean).join("/");
// The path below the job's folder: its first piece names the copy's top folder.
const below = (remote, path) => (remote ? path.slice(remote.length + 1) : path);

// The job's copy to pick from: a highlighted item is the one restored, with
// none the folder shown, and at the top that is the whole copy.
export function openRestore(job) {
  const remote = clean(job.remote);
  const origins = new Map((job.origins || []).map((o) => [o.name, o.source]));
  const chooser = folderChooser({ listLabel: "Сохранённые файлы и папки", pathId: "restore-path", action: "Восстановить" });
  const { list } = chooser;
  const up = h("button", { class: "button", type: "button", id: "restore-up", text: "Вверх" });
  const error = h("p", { class: "field-error", role: "alert", id: "restore-error" });
  const dirs = new Set();
  let current = remote;
  let asked = 0;

  async function show(target) {
    const mine = ++asked;
    list.setAttribute("aria-busy", "true");
    try {
      const listing = await call("remote.list", { server: job.server, path: target });
      if (mine !== asked) return;
      current = clean(target);
      error.textContent = "";
      up.disabled = current === remote;
      const atTop = current === remote;
      const entries = (listing.entries || []).map((e) => ({ ...e, path: clean(e.path) }));
      entries.forEach((e) => { if (e.dir) dirs.add(e.path); });
      const rel = below(remote, current);
      const name = atTop ? "всё" : current.split("/").pop();
      chooser.fill({ path: current, name, shownPath: atTop ? "Вся копия" : rel }, entries, (e, i) => {
        const from = atTop && e.dir ? origins.get(e.name) : null;
        const row = h("div", { class: "picker-row", role: "option", id: `rst-${i}`, "aria-selected": "false" },
          entryIcon(e), nameView(e.name, "picker-name"),
          from ? h("span", { class: "restore-origin muted", title: visibleText(from) }, "← ", h("bdi", { dir: "ltr", text: visibleText(from) })) : null);
        if (e.dir) row.addEventListener("dblclick", () => show(e.path));
        return row;
      });
    } catch (e) {
      if (mine !== asked) return;
      error.textContent = e.message;
    } finally {
      if (mine === asked) list.removeAttribute("aria-busy");
    }
  }

  const goUp = () => { if (current !== remote) show(current.split("/").slice(0, -1).join("/")); };
  up.addEventListener("click", goUp);
  list.addEventListener("keydown", (event) => {
    if (!chooser.keys(event, (p) => { if (dirs.has(p)) show(p); }, goUp)) return;
    event.preventDefault();
    event.stopPropagation();
  });

  const back = h("input", { type: "radio", name: "restore-to", id: "restore-back", checked: true });
  const into = h("input", { type: "radio", name: "restore-to", id: "restore-into" });
  const folder = h("span", { class: "muted restore-folder", id: "restore-folder" });
  let chosenFolder = "";
  const pick = h("button", { class: "button", type: "button", id: "restore-pick", text: "Выбрать…" });
  pick.addEventListener("click", async () => {
    const path = await pickFolder("Куда восстановить", "Выбрать");
    if (!path) return;
    chosenFolder = path;
    folder.replaceChildren(h("bdi", { dir: "ltr", text: visibleText(path) }));
    into.checked = true;
  });
  into.addEventListener("change", () => { if (!chosenFolder) pick.click(); });

  const where = h("fieldset", { class: "restore-where" },
    h("legend", { text: "Куда" }),
    h("label", { class: "radio" }, back, h("span", { text: "На прежнее место" })),
    h("label", { class: "radio" }, into, h("span", { text: "В папку…" }), pick, folder));

  return openDialog({
    title: `Восстановление ${fmt.quote(job.name || "Без названия")}`,
    className: "picker restore-dialog",
    body: h("div", { class: "picker-body" }, h("div", { class: "picker-head" }, up, chooser.path), list, error, where),
    buttons: [
      { text: "Отмена", value: null },
      {
        text: "Восстановить", primary: true, id: "restore-accept",
        action: async () => {
          const path = clean(chooser.chosen().path);
          const args = { id: job.id, items: path === remote ? [] : [path] };
          if (into.checked) {
            if (!chosenFolder) { error.textContent = "Выберите папку"; return undefined; }
            args.to = chosenFolder;
          }
          try {
            await call("backup.restore", args);
            return true;
          } catch (e) {
            error.textContent = e.message;
            return undefined;
          }
        },
      },
    ],
    onOpen: (dialog) => {
      chooser.setAccept(dialog.querySelector("#restore-accept"));
      show(remote);
      list.focus();
    },
  });
}

// Files that differ from the copy wait for one answer for them all.
async function answerConflicts(job, restore, button) {
  const n = restore.conflicts.length;
  const value = await openDialog({
    title: "Файлы на компьютере отличаются",
    className: "conflict-dialog",
    body: [h("p", { class: "dialog-text", text: `${fmt.count(n, fmt.FILES)} на компьютере ${n === 1 ? "отличается" : "отличаются"} от копии. Что с ними сделать?` })],
    buttons: [
      { text: "Пропустить", id: "restore-skip", value: "skip" },
      { text: "Заменить", id: "restore-replace", danger: true, value: "replace" },
      { text: "Оставить оба", id: "restore-keep", primary: true, value: "keep" },
    ],
  });
  if (!value) return;
  const remote = clean(job.remote);
  const args = {
    id: job.id,
    items: restore.conflicts.map((rel) => (remote ? `${remote}/${rel}` : rel)),
    onConflict: Object.fromEntries(restore.conflicts.map((rel) => [rel, value])),
  };
  if (restore.to) args.to = restore.to;
  button.disabled = true;
  call("backup.restore", args).catch(showError).finally(() => { button.disabled = false; });
}

function restoreLines(r) {
  const lines = [];
  lines.push(r.restored ? `Восстановлено: ${fmt.count(r.restored, fmt.FILES)}, ${fmt.size(r.bytes)}` : "Ничего не восстановлено");
  if (r.skipped) lines.push(`Пропущено: ${fmt.count(r.skipped, fmt.FILES)}`);
  if (r.failed) lines.push(`Не удалось: ${fmt.count(r.failed, fmt.FILES)}`);
  if (r.cancelled) lines.push("Восстановление остановлено до конца");
  return lines;
}

// The job's restore on its page: its progress, then its report.
export function renderRestore(job, box) {
  const r = job.restore;
  if (!r) { box.hidden = true; box.replaceChildren(); return; }
  box.hidden = false;
  const head = h("h2", { class: "job-section-title", id: "restore-title", text: "Восстановление" });
  const where = h("p", { class: "muted" }, r.to ? h("span", {}, "В папку ", h("bdi", { dir: "ltr", text: visibleText(r.to) })) : "На прежнее место");
  if (r.running) {
    const task = (snapshot.tasks || []).find((t) => t.id === r.task);
    const bar = h("progress", { class: "job-bar", id: "restore-bar", "aria-label": "Ход восстановления" });
    if (task && task.total > 0) { bar.max = task.total; bar.value = Math.min(task.done, task.total); }
    const stop = h("button", { class: "button", type: "button", id: "restore-stop", text: "Остановить" });
    stop.addEventListener("click", () => { stop.disabled = true; call("task.cancel", { id: r.task }).catch(showError); });
    box.replaceChildren(head, where, bar, stop);
    return;
  }
  const parts = [head, where];
  if (r.fatal) parts.push(h("p", { class: "warning-text", id: "restore-fatal", text: r.fatal }));
  parts.push(h("ul", { class: "job-lines", id: "restore-lines" }, restoreLines(r).map((t) => h("li", { text: t }))));
  if ((r.errors || []).length) {
    parts.push(h("ul", { class: "job-errors", id: "restore-errors", tabindex: "0", "aria-labelledby": "restore-title" },
      r.errors.map((line) => h("li", { text: visibleText(line) }))));
  }
  if ((r.conflicts || []).length) {
    const button = h("button", { class: "button", type: "button", id: "restore-answer", text: "Решить…" });
    button.addEventListener("click", () => answerConflicts(job, r, button));
    parts.push(h("div", { class: "job-held", id: "restore-conflicts", role: "note" },
      h("p", { text: `Не восстановлено, потому что на компьютере ${fmt.count(r.conflicts.length, fmt.FILES)} с другим содержимым.` }),
      button));
  }
  box.replaceChildren(...parts);
}
