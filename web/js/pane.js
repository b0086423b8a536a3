// A page shown in place of the folder view: a backup job, the account. It
// gives way as soon as the user goes to a folder again.

import { $, h } from "./dom.js";
import * as folder from "./folder.js";
import { matches } from "./keymap.js";

let pane = null;
let current = null;       // {key, onClose}
let shownLoc = "";

const locKey = () => JSON.stringify(folder.currentLoc());

export function init() {
  pane = h("section", { id: "pane", class: "pane", hidden: true, tabindex: "-1" });
  $("content").after(pane);
  // Opening a place or a server, even the one already open, leaves the page.
  for (const id of ["places", "servers"]) {
    $(id).addEventListener("click", (event) => { if (event.target.closest(".side-item")) close(); }, true);
    $(id).addEventListener("keydown", (event) => {
      if ((event.key === "Enter" || event.key === " ") && event.target.closest(".side-item")) close();
    }, true);
  }
  folder.onChange(() => {
    const key = locKey();
    if (key !== shownLoc) {
      shownLoc = key;
      close();
    }
  });
  pane.addEventListener("keydown", (event) => {
    const field = ["INPUT", "TEXTAREA", "SELECT"].includes(event.target.tagName);
    if (event.key === "Escape" && !field && !document.querySelector("dialog[open]")) {
      event.preventDefault();
      close();
      folder.focusView();
      return;
    }
    // The folder's own clipboard keys would act on a view nobody sees.
    if (["selectAll", "copy", "cut", "paste"].some((id) => matches(event, id))) event.stopPropagation();
  });
}

export const shown = () => (current ? current.key : null);

// Shows `node` under `key` (e.g. "job:ID"); `label` names the region.
export function show(key, node, label, onClose) {
  const previous = current;
  current = { key, onClose };
  if (previous && previous.onClose && previous.key !== key) previous.onClose();
  shownLoc = locKey();
  pane.setAttribute("aria-label", label);
  pane.replaceChildren(node);
  pane.hidden = false;
  $("content").hidden = true;
  $("sidebar").dataset.pane = key.split(":")[0];
}

export function close() {
  if (!current) return;
  const { onClose } = current;
  current = null;
  pane.hidden = true;
  pane.replaceChildren();
  $("content").hidden = false;
  delete $("sidebar").dataset.pane;
  if (onClose) onClose();
}
