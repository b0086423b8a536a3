// The order of a folder's items. Names keep the engine's order (the user's
// collation, digits by value); the other keys are ties broken by it, so a
// sort never compares names itself. Folders stay first in every order.

export const SORT_KEYS = [
  ["name", "Имя", "по имени"],
  ["size", "Размер", "по размеру"],
  ["mtime", "Изменён", "по дате изменения"],
  ["type", "Тип", "по типу"],
];

// Search results have one more: the folder each was found in. That order
// lasts as long as the search and is not kept.
export const WHERE = ["where", "Папка", "по папке"];

// "size-desc" → {key: "size", descending: true}; anything unknown is by name.
export function parseSort(text) {
  const descending = typeof text === "string" && text.endsWith("-desc");
  const key = typeof text === "string" ? text.replace(/-desc$/, "") : "";
  return [...SORT_KEYS, WHERE].some(([k]) => k === key) ? { key, descending } : { key: "name", descending: false };
}

export const sortText = ({ key, descending }) => (descending ? `${key}-desc` : key);

// A file's type as the list shows it: its extension, lower case.
function typeOf(entry) {
  if (entry.dir) return "";
  const dot = entry.name.lastIndexOf(".");
  return dot > 0 ? entry.name.slice(dot + 1).toLowerCase() : "";
}

// Paths are read as people read them: by the user's language, digits by value.
const paths = new Intl.Collator(undefined, { numeric: true });

const KEY = {
  size: (e) => (e.dir ? 0 : Number(e.size) || 0),
  mtime: (e) => Number(e.mtime) || 0,
  type: typeOf,
  where: (e) => e.where || "",
};
const COMPARE = {
  where: paths.compare,
};

// Marks each item of an engine reply with its place there, so that any later
// order can come back to the engine's.
export function stamp(entries) {
  if (Array.isArray(entries)) entries.forEach((e, i) => { e.rank = i; });
  return entries;
}

// Items of one stamped reply (or a part of it) in `sort`'s order, as a new array.
export function ordered(entries, sort) {
  const { key, descending } = sort;
  const sign = descending ? -1 : 1;
  const value = KEY[key];
  const compare = COMPARE[key] || ((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  // Each item's key is taken once: a 100,000-item folder sorts in one pass.
  const slots = entries.map((entry) => ({ entry, rank: entry.rank, folder: !!entry.dir, value: value ? value(entry) : 0 }));
  slots.sort((a, b) => {
    if (a.folder !== b.folder) return a.folder ? -1 : 1;
    const by = a.value === b.value ? 0 : compare(a.value, b.value);
    if (by !== 0) return by * sign;
    // Equal keys read by name, A to Z, whichever way the key runs.
    return key === "name" ? (a.rank - b.rank) * sign : a.rank - b.rank;
  });
  return slots.map((s) => s.entry);
}
