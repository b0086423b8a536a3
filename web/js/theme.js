// Theme and accent colour from the settings, applied to the whole page.

import { call } from "./bridge.js";
import { subscribe } from "./state.js";

const media = window.matchMedia("(prefers-color-scheme: dark)");
let choice = null;
let toldWindow = null;

function parseColour(text) {
  const probe = document.createElement("span");
  probe.style.color = "";
  probe.style.color = text;
  if (!probe.style.color) return null;
  document.body.append(probe);
  const rgb = getComputedStyle(probe).color.match(/\d+(\.\d+)?/g);
  probe.remove();
  return rgb ? rgb.slice(0, 3).map(Number) : null;
}

function luminance([r, g, b]) {
  const c = [r, g, b].map((v) => {
    const s = v / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
}

export function applyAccent(text) {
  const rgb = parseColour(text) || parseColour("#4f6bed");
  const root = document.documentElement.style;
  root.setProperty("--accent", `rgb(${rgb.join(",")})`);
  // Text on the accent stays readable whatever colour the user picks.
  root.setProperty("--on-accent", luminance(rgb) > 0.4 ? "#111318" : "#ffffff");
}

function dark() {
  return choice === "dark" || (choice !== "light" && media.matches);
}

function applyTheme(value) {
  choice = value === "light" || value === "dark" ? value : "system";
  document.documentElement.dataset.theme = dark() ? "dark" : "light";
  // The window's frame follows a forced choice. Back on "system", a frame we
  // forced is let go: not dark is what GTK reads as "as the desktop says".
  if (choice !== "system" && toldWindow !== choice) {
    toldWindow = choice;
    call("theme", { dark: choice === "dark" }).catch(() => {});
  } else if (choice === "system" && toldWindow !== null && toldWindow !== "system") {
    toldWindow = "system";
    call("theme", { dark: false }).catch(() => {});
  }
}

media.addEventListener("change", () => applyTheme(choice));

export function init() {
  subscribe((s) => {
    applyAccent(s.settings.accent);
    applyTheme(s.settings.theme);
  });
}
