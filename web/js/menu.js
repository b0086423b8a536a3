// A context menu: arrow keys move, Enter runs, Esc or a click outside closes.

import { h } from "./dom.js";

let open = null;

export function closeMenu() {
  if (!open) return;
  const { el, restore } = open;
  open = null;
  el.remove();
  document.removeEventListener("mousedown", outside, true);
  if (restore && restore.isConnected) restore.focus();
}

function outside(event) {
  if (open && !open.el.contains(event.target)) closeMenu();
}

// items: [{text, action, disabled, danger, checked}] or "-" for a separator;
// an item with `checked` (true or false) shows whether it is on.
export function showMenu(items, x, y, label = "Действия") {
  closeMenu();
  const restore = document.activeElement;
  const el = h("div", { class: "menu", role: "menu", "aria-label": label, tabindex: "-1" });
  const buttons = [];
  for (const item of items) {
    if (item === "-") {
      el.append(h("div", { class: "menu-separator", role: "separator" }));
      continue;
    }
    const checkable = item.checked !== undefined;
    const b = h("div", {
      class: `menu-item ${item.danger ? "danger" : ""}`, role: checkable ? "menuitemcheckbox" : "menuitem", tabindex: "-1",
      "aria-disabled": item.disabled ? "true" : "false", "aria-checked": checkable ? String(!!item.checked) : null,
    }, h("span", {}, checkable ? h("span", { class: "menu-check", "aria-hidden": "true" }) : null, item.text),
    item.keys ? h("span", { class: "menu-keys", text: item.keys }) : null);
    const run = () => {
      if (item.disabled) return;
      closeMenu();
      item.action();
    };
    b.addEventListener("click", run);
    b.run = run;
    buttons.push(b);
    el.append(b);
  }
  el.addEventListener("keydown", (event) => {
    const i = buttons.indexOf(document.activeElement);
    if (event.key === "ArrowDown") buttons[(i + 1) % buttons.length].focus();
    else if (event.key === "ArrowUp") buttons[(i - 1 + buttons.length) % buttons.length].focus();
    else if (event.key === "Home") buttons[0].focus();
    else if (event.key === "End") buttons[buttons.length - 1].focus();
    else if (event.key === "Enter" || event.key === " ") { if (i >= 0) buttons[i].run(); }
    else if (event.key === "Escape" || event.key === "Tab") closeMenu();
    else return;
    event.preventDefault();
    event.stopPropagation();
  });
  document.body.append(el);
  const w = el.offsetWidth;
  const hgt = el.offsetHeight;
  el.style.left = `${Math.max(4, Math.min(x, window.innerWidth - w - 4))}px`;
  el.style.top = `${Math.max(32, Math.min(y, window.innerHeight - hgt - 4))}px`;
  open = { el, restore };
  document.addEventListener("mousedown", outside, true);
  const first = buttons.find((b) => b.getAttribute("aria-disabled") !== "true") || buttons[0];
  if (first) first.focus();
}

export const menuOpen = () => open !== null;
