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

// Compares ranks, for a list whose ranks are not places in one reply.
const byRankCompare = (a, b) => (a.rank < b.rank ? -1 : a.rank > b.rank ? 1 : 0);

// The items in the engine's order (by rank), folders first. A reply as it
// came is in that order already, and takes one pass; otherwise ranks are
// places in one reply, so each item's place is known.
function byRank(entries) {
  const n = entries.length;
  let folders = [];
  let files = [];
  let i = 0;
  for (; i < n; i += 1) {
    const entry = entries[i];
    if (entry.rank !== i) break;
    (entry.dir ? folders : files).push(entry);
  }
  if (i === n) return [folders, files];
  let inOrder = null;
  let last = -1;
  for (const entry of entries) {
    const rank = entry.rank;
    if (!Number.isInteger(rank) || rank < 0 || rank > 4 * n + 1024) { last = -2; break; }
    if (rank > last) last = rank;
  }
  if (last >= 0) {
    // Typed, not an array with holes: for 100,000 items those are slow.
    const at = new Int32Array(last + 1).fill(-1);
    let placed = 0;
    for (; placed < n && at[entries[placed].rank] === -1; placed += 1) at[entries[placed].rank] = placed;
    if (placed === n) {
      inOrder = [];
      for (const k of at) if (k >= 0) inOrder.push(entries[k]);
    }
  }
  // Not one reply's places: ordered by comparing, as any list would be.
  if (!inOrder) inOrder = [...entries].sort(byRankCompare);
  folders = [];
  files = [];
  for (const entry of inOrder) (entry.dir ? folders : files).push(entry);
  return [folders, files];
}

// `items` (in rank order) by `value`, ties in rank order. The values are
// sorted alone, natively, as numbers (texts by their place among the few
// distinct ones); each item then goes to the first free place of its value,
// found by halving. For 100,000 items that is many times quicker than a sort
// that calls back to compare them.
function byValue(items, value, descending) {
  const n = items.length;
  const keys = new Float64Array(n);
  let texts = null;
  for (let i = 0; i < n; i += 1) {
    const v = value(items[i]);
    if (typeof v !== "number") { texts = items.map(value); break; }
    keys[i] = v;
  }
  if (texts) {
    const distinct = [...new Set(texts)].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
    const place = new Map(distinct.map((v, i) => [v, i]));
    texts.forEach((v, i) => { keys[i] = place.get(v); });
  }
  const sorted = keys.slice().sort();
  if (descending) sorted.reverse();
  const taken = new Uint32Array(n);
  // Places first, then the items: a large array filled out of order is slow.
  const from = new Int32Array(n);
  for (let i = 0; i < n; i += 1) {
    const v = keys[i];
    let lo = 0;
    let hi = n;
    if (descending) {
      while (lo < hi) { const mid = (lo + hi) >>> 1; if (sorted[mid] > v) lo = mid + 1; else hi = mid; }
    } else {
      while (lo < hi) { const mid = (lo + hi) >>> 1; if (sorted[mid] < v) lo = mid + 1; else hi = mid; }
    }
    from[lo + taken[lo]] = i;
    taken[lo] += 1;
  }
  const out = [];
  for (const i of from) out.push(items[i]);
  return out;
}

// Items of one stamped reply (or a part of it) in `sort`'s order, as a new array.
export function ordered(entries, sort) {
  const { key, descending } = sort;
  const [folders, files] = byRank(entries);
  // Equal keys read by name, A to Z, whichever way the key runs; by name
  // itself, the engine's order or its reverse.
  const value = KEY[key];
  const compare = COMPARE[key];
  const arrange = (items) => {
    if (!value) return descending ? items.reverse() : items;
    if (!compare) return byValue(items, value, descending);
    // A collation may find two different texts equal: those read in rank
    // order, each taken once (search results are few).
    const keys = new Map(items.map((e) => [e, value(e)]));
    return items.sort((a, b) => (compare(keys.get(a), keys.get(b)) || 0) * (descending ? -1 : 1));
  };
  return arrange(folders).concat(arrange(files));
}
