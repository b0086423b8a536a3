// Russian sizes, dates and plural forms.

import { visibleText } from "./names.js";

const rules = new Intl.PluralRules("ru");
const NBSP = "\u00a0";

// forms: [one, few, many], as in файл, файла, файлов.
export function plural(n, forms) {
  const form = rules.select(n);
  return form === "one" ? forms[0] : form === "few" ? forms[1] : forms[2];
}

const digits = new Intl.NumberFormat("ru");
// A bare number in running text, its digits grouped: «20 000».
export const number = (n) => digits.format(n);
export const count = (n, forms) => `${digits.format(n)}${NBSP}${plural(n, forms)}`;

export const FILES = ["файл", "файла", "файлов"];
export const OBJECTS = ["объект", "объекта", "объектов"];
export const FOLDERS = ["папка", "папки", "папок"];

const UNITS = ["КБ", "МБ", "ГБ", "ТБ", "ПБ"];
const whole = new Intl.NumberFormat("ru", { maximumFractionDigits: 0 });
const one = new Intl.NumberFormat("ru", { maximumFractionDigits: 1 });

export function size(bytes) {
  const n = Number(bytes) || 0;
  if (n < 1024) return `${whole.format(n)}${NBSP}${plural(n, ["байт", "байта", "байт"])}`;
  let value = n / 1024;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${(value < 10 ? one : whole).format(value)}${NBSP}${UNITS[unit]}`;
}

const time = new Intl.DateTimeFormat("ru", { hour: "2-digit", minute: "2-digit" });
const thisYear = new Intl.DateTimeFormat("ru", { day: "numeric", month: "short" });
const otherYear = new Intl.DateTimeFormat("ru", { day: "numeric", month: "short", year: "numeric" });

export function date(ms, now = new Date()) {
  if (!ms) return "—";
  const d = new Date(ms);
  const startOfToday = new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime();
  if (d.getTime() >= startOfToday && d.getTime() < startOfToday + 86400000) return `сегодня, ${time.format(d)}`;
  if (d.getTime() >= startOfToday - 86400000 && d.getTime() < startOfToday) return `вчера, ${time.format(d)}`;
  return (d.getFullYear() === now.getFullYear() ? thisYear : otherYear).format(d);
}

export function duration(seconds) {
  const s = Math.max(0, Math.round(seconds));
  if (s < 60) return `${s}${NBSP}с`;
  const m = Math.floor(s / 60);
  if (m < 60) return `${m}${NBSP}мин ${s % 60}${NBSP}с`;
  return `${Math.floor(m / 60)}${NBSP}ч ${m % 60}${NBSP}мин`;
}

// «ёлочки» around a name in running text, its hidden characters shown and the
// whole isolated, so that a right-to-left name cannot reorder the sentence.
export const quote = (name) => `\u2068«${visibleText(name)}»\u2069`;

// A fingerprint of 64 hex digits in groups of four, eight groups a line.
export function fingerprintGroups(hex) {
  const groups = String(hex || "").toUpperCase().match(/.{1,4}/g) || [];
  const lines = [];
  for (let i = 0; i < groups.length; i += 8) lines.push(groups.slice(i, i + 8).join(" "));
  return lines.join("\n");
}
