// The transfers panel: every task of the snapshot, with speed and time left
// worked out here from successive states.

import { call } from "./bridge.js";
import { $, h, icon } from "./dom.js";
import * as fmt from "./format.js";
import { subscribe } from "./state.js";
import { showError, toast } from "./toast.js";
import { visibleText } from "./names.js";
import { signal } from "./signal.js";

const STATUS = { active: "Выполняется", done: "Готово", cancelled: "Отменено", error: "Ошибка" };
const KIND = { upload: "upload", download: "download", copy: "file", move: "file" };
const LONG_WORK_MS = 1000;
const samples = new Map();   // id -> {t, done, speed}
const seen = new Set();
const statuses = new Map();
let primed = false;
const finishing = signal();

// Told when tasks end, which may have changed the folder in view.
export const onFinished = finishing.subscribe;

export function isOpen() { return !$("transfers").hidden; }

export function toggle(force) {
  const panel = $("transfers");
  panel.hidden = force === undefined ? !panel.hidden : !force;
  if (!panel.hidden) {
    const first = panel.querySelector("button");
    if (force === undefined && first) first.focus();
  }
}

function speedOf(task, now) {
  const s = samples.get(task.id);
  if (!s) {
    samples.set(task.id, { t: now, done: task.done, speed: 0 });
    return 0;
  }
  const dt = (now - s.t) / 1000;
  if (dt >= 0.25) {
    const instant = Math.max(0, (task.done - s.done) / dt);
    // A moving average keeps the figure calm between coalesced states.
    s.speed = s.speed ? s.speed * 0.6 + instant * 0.4 : instant;
    s.t = now;
    s.done = task.done;
  }
  return s.speed;
}

// The engine names a batch by a bare count ("Отправка: 2 файлов"); the page
// says it in the right form and with grouped digits.
function taskTitle(title) {
  const text = visibleText(title);
  const many = /^(Отправка): (\d+) файлов$/.exec(text);
  if (many) return `${many[1]}: ${fmt.count(Number(many[2]), fmt.FILES)}`;
  const items = /^(Скачивание|Копирование|Перемещение): (\d+)(?: (?:элементов|элемента|элемент))?$/.exec(text);
  if (items) return `${items[1]}: ${fmt.count(Number(items[2]), fmt.OBJECTS)}`;
  return text;
}

function row(task, now) {
  const total = Number(task.total) || 0;
  const done = Number(task.done) || 0;
  const active = task.status === "active";
  const speed = active ? speedOf(task, now) : 0;
  const progress = h("progress", { class: "task-bar", max: total > 0 ? String(total) : "1", value: String(total > 0 ? Math.min(done, total) : task.status === "done" ? 1 : 0), "aria-label": `Ход: ${taskTitle(task.title)}` });
  if (active && total === 0) progress.removeAttribute("value");
  const details = [];
  details.push(total > 0 ? `${fmt.size(done)} из ${fmt.size(total)}` : fmt.size(done));
  if (active && speed > 0) {
    details.push(`${fmt.size(speed)}/с`);
    if (total > done) details.push(`осталось ${fmt.duration((total - done) / speed)}`);
  }
  // A transfer that lost its connection, or found the server busy, waits before it tries again.
  const retryIn = active ? Number(task.retryIn) || 0 : 0;
  const status = retryIn > 0 ? `Повтор через ${retryIn} с` : STATUS[task.status] || task.status;
  const action = active
    ? h("button", { class: "button small", type: "button", text: "Отменить", "data-action": "cancel" })
    : h("button", { class: "icon-button small", type: "button", "aria-label": "Убрать из списка", title: "Убрать из списка", "data-action": "dismiss" }, icon("close"));
  action.addEventListener("click", () => {
    if (action.disabled) return;
    action.disabled = true;
    call(active ? "task.cancel" : "task.dismiss", { id: task.id }).catch((e) => { action.disabled = false; showError(e); });
  });
  return h("li", { class: `task ${task.status}`, "data-id": task.id, "data-status": task.status },
    h("div", { class: "task-head" }, icon(KIND[task.kind] || "transfers"), h("bdi", { class: "task-title", dir: "ltr", text: taskTitle(task.title), title: taskTitle(task.title) }), action),
    progress,
    h("div", { class: "task-meta" },
      h("span", { class: "task-status", text: status }),
      h("span", { class: "task-bytes", text: details.join(" · ") })),
    task.error && task.status === "error" ? h("p", { class: "task-error", role: "alert", text: task.error }) : null);
}

function render(s) {
  const tasks = Array.isArray(s.tasks) ? s.tasks : [];
  const now = performance.now();
  let finished = false;
  for (const t of tasks) {
    if (!seen.has(t.id)) {
      seen.add(t.id);
      // Work the user just asked for opens the panel only if it is long:
      // still running a second later. Short work shows on the button.
      if (primed && t.status === "active") {
        const id = t.id;
        setTimeout(() => { if (statuses.get(id) === "active" && !isOpen()) toggle(true); }, LONG_WORK_MS);
      }
    }
    const before = statuses.get(t.id);
    const ended = t.status !== "active" && (before === "active" || (before === undefined && primed));
    if (ended) finished = true;
    // A failure is said where the user looks, even with the panel closed.
    if (ended && t.status === "error" && t.error) toast(`${taskTitle(t.title)}: ${t.error}`, "error");
    statuses.set(t.id, t.status);
  }
  const ids = new Set(tasks.map((t) => t.id));
  for (const id of samples.keys()) if (!ids.has(id)) samples.delete(id);
  const panel = $("transfers");
  const head = h("div", { class: "panel-head" },
    h("h2", { class: "panel-title", text: "Передачи" }),
    h("button", { class: "icon-button small", type: "button", "aria-label": "Закрыть панель", title: "Закрыть", onclick: () => toggle(false) }, icon("close")));
  const body = tasks.length
    ? h("ul", { class: "task-list", role: "list" }, tasks.map((t) => row(t, now)))
    : h("p", { class: "panel-empty", text: "Передач нет" });
  const hadFocus = panel.contains(document.activeElement) ? document.activeElement : null;
  const focusKey = hadFocus && hadFocus.closest(".task") ? [hadFocus.closest(".task").dataset.id, hadFocus.dataset.action] : null;
  panel.replaceChildren(head, body);
  if (focusKey) {
    const again = panel.querySelector(`.task[data-id="${CSS.escape(focusKey[0])}"] [data-action="${focusKey[1]}"]`);
    (again || panel.querySelector("button")).focus();
  }
  const activeCount = tasks.filter((t) => t.status === "active").length;
  const button = $("open-transfers");
  button.replaceChildren(icon("transfers"), h("span", { text: activeCount ? `Передачи · ${new Intl.NumberFormat("ru").format(activeCount)}` : "Передачи" }));
  button.classList.toggle("busy", activeCount > 0);
  // In a narrow window the button is in the drawer: its rail shows the work.
  $("toggle-sidebar").classList.toggle("busy", activeCount > 0);
  primed = true;
  if (finished) finishing.emit();
}

export function init() {
  subscribe(render);
  $("open-transfers").addEventListener("click", () => toggle());
}
