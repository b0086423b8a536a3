// Settings: accent colour, theme, view, hidden files, launch at login.

import { h } from "./dom.js";
import { openDialog } from "./dialog.js";
import { snapshot, setSetting } from "./state.js";
import { applyAccent } from "./theme.js";
import { showError } from "./toast.js";

const ACCENTS = [
  ["#4f6bed", "Синий"], ["#3584e4", "Голубой"], ["#2190a4", "Бирюзовый"], ["#3a944a", "Зелёный"],
  ["#c88800", "Жёлтый"], ["#ed5b00", "Оранжевый"], ["#e62d42", "Красный"], ["#d56199", "Розовый"], ["#9141ac", "Фиолетовый"],
];

const set = (key, value) => setSetting(key, value).catch(showError);

function radios(name, label, options, value, onPick) {
  const group = h("fieldset", { class: "radio-group" }, h("legend", { text: label }));
  for (const [v, text] of options) {
    const input = h("input", { type: "radio", name, value: v, checked: v === value });
    input.addEventListener("change", () => input.checked && onPick(v));
    group.append(h("label", { class: "radio" }, input, h("span", { text })));
  }
  return group;
}

function toggleRow(label, value, onPick) {
  const input = h("input", { type: "checkbox", role: "switch", checked: !!value });
  input.addEventListener("change", () => onPick(input.checked));
  return h("label", { class: "switch-row" }, h("span", { text: label }), input);
}

export function openSettings() {
  const s = snapshot.settings;
  const swatches = h("div", { class: "swatches", role: "radiogroup", "aria-label": "Цвет акцента" });
  const custom = h("input", { type: "color", class: "colour-input", value: /^#[0-9a-f]{6}$/i.test(s.accent) ? s.accent : "#4f6bed", "aria-label": "Свой цвет" });
  const pick = (colour) => {
    applyAccent(colour);
    set("accent", colour);
    for (const b of swatches.querySelectorAll(".swatch")) b.setAttribute("aria-checked", b.dataset.colour === colour ? "true" : "false");
  };
  for (const [colour, name] of ACCENTS) {
    const b = h("button", { type: "button", class: "swatch", role: "radio", "aria-label": name, title: name, "aria-checked": colour === s.accent ? "true" : "false" });
    b.dataset.colour = colour;
    b.style.setProperty("--swatch", colour);
    b.addEventListener("click", () => pick(colour));
    swatches.append(b);
  }
  custom.addEventListener("input", () => pick(custom.value));
  return openDialog({
    title: "Настройки",
    className: "settings-dialog",
    body: h("div", { class: "settings" },
      h("div", { class: "setting" }, h("span", { class: "setting-label", text: "Цвет акцента" }), h("div", { class: "accent-row" }, swatches, custom)),
      radios("theme", "Оформление", [["system", "Как в системе"], ["light", "Светлое"], ["dark", "Тёмное"]], s.theme, (v) => set("theme", v)),
      radios("view", "Вид папок", [["list", "Список"], ["grid", "Значки"]], s.view, (v) => set("view", v)),
      toggleRow("Показывать скрытые файлы", s.hidden, (v) => set("hidden", v)),
      toggleRow("Запускать при входе в систему", s.launchAtLogin, (v) => set("launchAtLogin", v))),
    buttons: [{ text: "Готово", primary: true, submit: true, value: true }],
  });
}
