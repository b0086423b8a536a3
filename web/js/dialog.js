// Modal dialogs on <dialog>: focus stays inside, Esc cancels, and the result
// comes back as a promise.

import { h } from "./dom.js";

export function openDialog({ title, body, buttons, label, className = "", onOpen }) {
  return new Promise((resolve) => {
    const heading = h("h2", { class: "dialog-title", id: `dlg-${Math.random().toString(36).slice(2)}`, text: title });
    const footer = h("div", { class: "dialog-buttons" });
    const dialog = h("dialog", { class: `dialog ${className}`, "aria-labelledby": heading.id },
      h("form", { method: "dialog", class: "dialog-form" }, heading, h("div", { class: "dialog-body" }, body), footer));
    if (label) dialog.setAttribute("aria-label", label);
    let settled = false;
    const finish = (value) => {
      if (settled) return;
      settled = true;
      dialog.close();
      dialog.remove();
      resolve(value);
    };
    for (const b of buttons) {
      const button = h("button", {
        type: b.submit ? "submit" : "button",
        class: `button ${b.primary ? "primary" : ""} ${b.danger ? "danger" : ""}`,
        text: b.text,
      });
      if (b.id) button.id = b.id;
      button.addEventListener("click", async (event) => {
        event.preventDefault();
        if (button.disabled) return;
        if (!b.action) return finish(b.value);
        // A busy button ignores a second press.
        button.disabled = true;
        try {
          const result = await b.action();
          if (result !== undefined) finish(result);
        } finally {
          button.disabled = false;
        }
      });
      footer.append(button);
    }
    dialog.addEventListener("cancel", (event) => { event.preventDefault(); finish(null); });
    dialog.addEventListener("submit", (event) => {
      event.preventDefault();
      const primary = footer.querySelector(".primary");
      if (primary) primary.click();
    });
    document.body.append(dialog);
    dialog.showModal();
    if (onOpen) onOpen(dialog);
  });
}

export function confirmDialog(title, text, action = "Удалить", danger = true) {
  return openDialog({
    title,
    body: h("p", { class: "dialog-text", text }),
    buttons: [
      { text: "Отмена", value: false },
      { text: action, value: true, primary: true, danger, submit: true },
    ],
  });
}
