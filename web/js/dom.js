// Small DOM helpers. Everything that may come from outside goes in as text or
// as an attribute set through the DOM: no markup is ever parsed from data.

import { typeIcon } from "./type-icons.js";

const SVG = "http://www.w3.org/2000/svg";

export function h(tag, props = {}, ...children) {
  const el = document.createElement(tag);
  for (const [key, value] of Object.entries(props)) {
    if (value === undefined || value === null || value === false) continue;
    if (key === "class") el.className = value;
    else if (key === "text") el.textContent = value;
    else if (key.startsWith("on") && typeof value === "function") el.addEventListener(key.slice(2), value);
    else if (key in el && typeof value !== "string") el[key] = value;
    else el.setAttribute(key, value === true ? "" : String(value));
  }
  for (const child of children.flat()) {
    if (child === null || child === undefined || child === false) continue;
    el.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return el;
}

export const $ = (id) => document.getElementById(id);

// A labelled form field, with a hint under it when there is one.
export function field(label, control, hint) {
  return h("label", { class: "field-label" }, h("span", { class: "field-caption", text: label }), control,
    hint ? h("small", { class: "field-hint", text: hint }) : null);
}

// One tab stop per list, on its active item or else its first; the arrows,
// Home and End move it. Items are looked up on each key, so a list that is
// redrawn keeps working.
export function rovingFocus(list, selector = ".side-item") {
  const items = () => [...list.querySelectorAll(selector)];
  const all = items();
  const current = all.find((el) => el.classList.contains("active")) || all[0];
  all.forEach((el) => { el.tabIndex = el === current ? 0 : -1; });
  list.onkeydown = (event) => {
    const now = items();
    const i = now.indexOf(document.activeElement);
    if (i < 0) return;
    let next = null;
    if (event.key === "ArrowDown") next = now[Math.min(now.length - 1, i + 1)];
    else if (event.key === "ArrowUp") next = now[Math.max(0, i - 1)];
    else if (event.key === "Home") next = now[0];
    else if (event.key === "End") next = now[now.length - 1];
    if (!next) return;
    event.preventDefault();
    now.forEach((el) => { el.tabIndex = el === next ? 0 : -1; });
    next.focus();
  };
}

// Icons are our own path data, drawn on a 24-unit box.
const PATHS = {
  folder: "M3 6.5A1.5 1.5 0 0 1 4.5 5h4.3l2 2h8.7A1.5 1.5 0 0 1 21 8.5v9a1.5 1.5 0 0 1-1.5 1.5h-15A1.5 1.5 0 0 1 3 17.5z",
  file: "M6 3h8l4 4v13a1 1 0 0 1-1 1H6a1 1 0 0 1-1-1V4a1 1 0 0 1 1-1zm7 1v4h4",
  image: "M4 5h16v14H4zM4 16l5-5 4 4 2-2 5 5M15.5 9.5a1.5 1.5 0 1 0 .01 0",
  home: "M3 11l9-7 9 7M5 10v10h5v-6h4v6h5V10",
  desktop_windows: "M3 4h18v12H3zM9 20h6M12 16v4",
  description: "M6 3h8l4 4v13H6zM9 12h6M9 16h6",
  download: "M12 4v11M7 10l5 5 5-5M5 20h14",
  movie: "M4 5h16v14H4zM4 9h16M8 5v4M12 5v4M16 5v4",
  music_note: "M9 18V6l10-2v12M9 18a3 3 0 1 1-3-3 3 3 0 0 1 3 3zM19 16a3 3 0 1 1-3-3 3 3 0 0 1 3 3",
  apps: "M5 5h4v4H5zM15 5h4v4h-4zM5 15h4v4H5zM15 15h4v4h-4z",
  hard_drive: "M4 13h16v6H4zM6 13l2-8h8l2 8M16 16h1",
  server: "M4 4h16v6H4zM4 14h16v6H4zM7 7h1M7 17h1",
  plus: "M12 5v14M5 12h14",
  back: "M15 5l-7 7 7 7",
  forward: "M9 5l7 7-7 7",
  up: "M5 15l7-7 7 7",
  list: "M8 6h12M8 12h12M8 18h12M4 6h.01M4 12h.01M4 18h.01",
  grid: "M4 4h7v7H4zM13 4h7v7h-7zM4 13h7v7H4zM13 13h7v7h-7z",
  eye: "M2 12s4-7 10-7 10 7 10 7-4 7-10 7S2 12 2 12zM12 9a3 3 0 1 0 .01 0",
  eyeOff: "M3 3l18 18M10.6 6.1A10 10 0 0 1 12 6c6 0 10 6 10 6a17 17 0 0 1-3.2 3.7M6.6 6.6C3.9 8.3 2 12 2 12s4 7 10 7a9.7 9.7 0 0 0 5.4-1.6",
  more: "M12 5h.01M12 12h.01M12 19h.01",
  menu: "M4 6h16M4 12h16M4 18h16",
  transfers: "M7 4v14M3 14l4 4 4-4M17 20V6M13 10l4-4 4 4",
  settings: "M12 9a3 3 0 1 0 .01 0M19.4 15a1.7 1.7 0 0 0 .3 1.8l.1.1a2 2 0 1 1-2.8 2.8l-.1-.1a1.7 1.7 0 0 0-1.8-.3 1.7 1.7 0 0 0-1 1.5V21a2 2 0 1 1-4 0v-.1a1.7 1.7 0 0 0-1.1-1.5 1.7 1.7 0 0 0-1.8.3l-.1.1a2 2 0 1 1-2.8-2.8l.1-.1a1.7 1.7 0 0 0 .3-1.8 1.7 1.7 0 0 0-1.5-1H3a2 2 0 1 1 0-4h.1a1.7 1.7 0 0 0 1.5-1.1 1.7 1.7 0 0 0-.3-1.8l-.1-.1a2 2 0 1 1 2.8-2.8l.1.1a1.7 1.7 0 0 0 1.8.3H9a1.7 1.7 0 0 0 1-1.5V3a2 2 0 1 1 4 0v.1a1.7 1.7 0 0 0 1 1.5 1.7 1.7 0 0 0 1.8-.3l.1-.1a2 2 0 1 1 2.8 2.8l-.1.1a1.7 1.7 0 0 0-.3 1.8V9a1.7 1.7 0 0 0 1.5 1H21a2 2 0 1 1 0 4h-.1a1.7 1.7 0 0 0-1.5 1z",
  close: "M6 6l12 12M18 6L6 18",
  upload: "M12 20V9M7 14l5-5 5 5M5 4h14",
  lock: "M6 11h12v9H6zM8 11V8a4 4 0 0 1 8 0v3",
  edit: "M4 20h4L19 9l-4-4L4 16zM14 6l4 4",
  trash: "M4 7h16M9 7V4h6v3M6 7l1 13h10l1-13",
  warning: "M12 3l10 18H2zM12 10v5M12 18h.01",
  bookmark: "M6 3h12v18l-6-4-6 4z",
};

export function icon(name, cls = "icon") {
  const svg = document.createElementNS(SVG, "svg");
  svg.setAttribute("viewBox", "0 0 24 24");
  svg.setAttribute("class", cls);
  svg.setAttribute("aria-hidden", "true");
  svg.setAttribute("focusable", "false");
  const path = document.createElementNS(SVG, "path");
  path.setAttribute("d", PATHS[name] || PATHS.folder);
  svg.append(path);
  return svg;
}

export function setIcon(button, name) {
  button.replaceChildren(icon(name));
}

// A file's icon by its name: pictures get their own.
const IMAGE = /\.(png|jpe?g|gif|webp|bmp|tiff?|svg|heic|avif)$/i;
export const isImage = (name) => IMAGE.test(name);
export const entryIcon = (entry) => (entry.dir ? icon("folder", "icon folder-icon")
  : typeIcon(entry.name, icon(isImage(entry.name) ? "image" : "file", "icon file-icon")));
