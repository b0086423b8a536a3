// Breadcrumbs of the open folder; Ctrl+L turns them into a text field.

import { $, h } from "./dom.js";
import * as folder from "./folder.js";
import { server as serverById } from "./state.js";
import { showError } from "./toast.js";
import { nameView } from "./names.js";

let editing = false;
let home = "";

export function setHome(path) { home = path; }

// The open folder as the last crumb names it («Домой» for the home folder).
export function currentName(loc) {
  const list = crumbs(loc);
  return list.length ? list[list.length - 1].text : "";
}

function crumbs(loc) {
  if (!loc) return [];
  if (loc.kind === "remote") {
    const s = serverById(loc.server);
    const list = [{ text: s ? s.name : "Сервер", loc: { ...loc, path: "" } }];
    let acc = "";
    for (const part of loc.path.split("/").filter(Boolean)) {
      acc = acc ? `${acc}/${part}` : part;
      list.push({ text: part, loc: { ...loc, path: acc } });
    }
    return list;
  }
  const list = [];
  const shown = loc.shown || loc.path;
  // Below a name that is not UTF-8 the readable path names nothing: each
  // crumb's folder is the same number of steps into the handle instead.
  const steps = shown !== loc.path && loc.path.startsWith("file:///") ? loc.path.slice(7).split("/").filter(Boolean) : null;
  const at = (path) => {
    const depth = path.split("/").filter(Boolean).length;
    return steps && depth ? `file:///${steps.slice(0, depth).join("/")}` : path;
  };
  let rest = shown;
  let acc = "";
  if (home && (shown === home || shown.startsWith(`${home}/`))) {
    list.push({ text: "Домой", ours: true, loc: { kind: "local", path: at(home) } });
    rest = shown.slice(home.length);
    acc = home;
  } else {
    list.push({ text: "/", ours: true, loc: { kind: "local", path: "/" } });
  }
  for (const part of rest.split("/").filter(Boolean)) {
    acc = acc === "/" ? `/${part}` : `${acc}/${part}`;
    list.push({ text: part, loc: { kind: "local", path: at(acc) } });
  }
  return list;
}

export function render() {
  if (editing) return;
  const bar = $("pathbar");
  const items = crumbs(folder.currentLoc());
  const nav = h("nav", { class: "crumbs", "aria-label": "Путь" });
  items.forEach((c, i) => {
    if (i > 0) nav.append(h("span", { class: "crumb-sep", "aria-hidden": "true", text: "›" }));
    const last = i === items.length - 1;
    const b = h("button", { class: `crumb ${last ? "current" : ""}`, type: "button" },
      c.ours ? c.text : nameView(c.text, "crumb-name"));
    b.title = c.ours ? c.text : b.firstChild.title;
    if (last) b.setAttribute("aria-current", "location");
    b.addEventListener("click", () => folder.navigate(c.loc));
    nav.append(b);
  });
  bar.replaceChildren(nav);
  const current = nav.querySelector(".current");
  if (current) nav.scrollLeft = nav.scrollWidth;
}

export function edit() {
  const loc = folder.currentLoc();
  if (!loc) return;
  editing = true;
  const value = loc.kind === "local" ? loc.path : `/${loc.path}`;
  const input = h("input", { class: "path-field", type: "text", value, "aria-label": "Адрес папки", spellcheck: "false" });
  const done = () => { editing = false; render(); };
  input.addEventListener("keydown", async (event) => {
    event.stopPropagation();
    if (event.key === "Escape") { event.preventDefault(); done(); folder.focusView(); }
    if (event.key !== "Enter") return;
    event.preventDefault();
    let text = input.value.trim();
    const target = loc.kind === "local"
      ? { kind: "local", path: text.startsWith("~") ? home + text.slice(1) : text }
      : { ...loc, path: text.split("/").filter(Boolean).join("/") };
    // A handle (file:///…) is as exact as a path: a folder whose name is not UTF-8 has one.
    if (loc.kind === "local" && !target.path.startsWith("/") && !target.path.startsWith("file:///")) { showError(new Error("Введите полный путь, начиная с «/»")); return; }
    done();
    await folder.navigate(target);
    folder.focusView();
  });
  input.addEventListener("blur", () => { if (editing) done(); });
  $("pathbar").replaceChildren(input);
  input.focus();
  input.select();
}
