// Short messages at the bottom of the window. Errors stay longer and can be
// closed; nothing the engine says is lost.

import { $, h, icon } from "./dom.js";

export function toast(text, kind = "info") {
  const close = h("button", { class: "icon-button small", type: "button", "aria-label": "Закрыть" }, icon("close"));
  const el = h("div", { class: `toast ${kind}`, role: kind === "error" ? "alert" : "status" },
    kind === "error" ? icon("warning") : null, h("span", { class: "toast-text", text }), close);
  const remove = () => el.remove();
  close.addEventListener("click", remove);
  $("toasts").append(el);
  setTimeout(remove, kind === "error" ? 12000 : 5000);
  return el;
}

export const showError = (error) => toast(error && error.message ? error.message : String(error), "error");
