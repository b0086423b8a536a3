// Short messages at the bottom of the window. Errors stay longer and can be
// closed; nothing the engine says is lost. A message may carry one action
// («Отменить»), which closes it.

import { $, h, icon } from "./dom.js";

export function toast(text, kind = "info", action = null) {
  const close = h("button", { class: "icon-button small", type: "button", "aria-label": "Закрыть" }, icon("close"));
  const act = action ? h("button", { class: "toast-action", type: "button", text: action.text }) : null;
  const el = h("div", { class: `toast ${kind}`, role: kind === "error" ? "alert" : "status" },
    kind === "error" ? icon("warning") : null, h("span", { class: "toast-text", text }), act, close);
  const remove = () => el.remove();
  close.addEventListener("click", remove);
  if (act) act.addEventListener("click", () => { remove(); action.run(); });
  $("toasts").append(el);
  // With an action to take, it waits longer before it goes.
  setTimeout(remove, kind === "error" ? 12000 : action ? 8000 : 5000);
  return el;
}

export const showError = (error) => toast(error && error.message ? error.message : String(error), "error");
