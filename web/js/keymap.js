// The page's keys, each written once: the handlers match them, menus label
// their items with them, and the sheet (F1) lists them. A key is matched on
// event.code, its place on the keyboard, so that the Russian layout (or any
// other) gives the same keys; modifiers must be exactly those written.
// Ctrl+Z is the window's (its Edit menu): listed here, matched there.

const KEYMAP = {
  open: ["Enter"],
  up: ["Alt+ArrowUp"],
  parent: ["Backspace"],
  back: ["Alt+ArrowLeft"],
  forward: ["Alt+ArrowRight"],
  home: ["Alt+Home"],
  location: ["Ctrl+KeyL"],
  search: ["Ctrl+KeyF"],
  rename: ["F2"],
  properties: ["Alt+Enter"],
  remove: ["Delete"],
  undo: ["Ctrl+KeyZ"],
  newFolder: ["Ctrl+Shift+KeyN"],
  selectAll: ["Ctrl+KeyA"],
  copy: ["Ctrl+KeyC"],
  cut: ["Ctrl+KeyX"],
  paste: ["Ctrl+KeyV"],
  // Ctrl+H as in the desktop's other file managers, Alt+. as in GTK's file chooser.
  hidden: ["Ctrl+KeyH", "Alt+Period"],
  bookmark: ["Ctrl+KeyD"],
  list: ["Ctrl+Digit1"],
  grid: ["Ctrl+Digit2"],
  menu: ["Shift+F10", "ContextMenu"],
  refresh: ["F5", "Ctrl+KeyR"],
  transfers: ["Ctrl+Shift+KeyT"],
  settings: ["Ctrl+Comma"],
  help: ["F1"],
  // Escape: the selection in the folder view, the transfers panel elsewhere.
  deselect: ["Escape"],
  closePanel: ["Escape"],
};

// Matched as well, not shown: Ctrl+? on the keys where it is typed.
const ALSO = { help: ["Ctrl+Shift+Slash"] };

const SHOWN = {
  ArrowLeft: "←", ArrowRight: "→", ArrowUp: "↑", ArrowDown: "↓",
  Period: ".", Comma: ",", Slash: "/", ContextMenu: "клавиша меню",
};

function parse(text) {
  const parts = text.split("+");
  const code = parts.pop();
  return { code, ctrl: parts.includes("Ctrl"), shift: parts.includes("Shift"), alt: parts.includes("Alt") };
}

const label = (text) => {
  const { code, ctrl, shift, alt } = parse(text);
  const name = SHOWN[code] || code.replace(/^(Key|Digit)/, "");
  return [ctrl && "Ctrl", shift && "Shift", alt && "Alt", name].filter(Boolean).join("+");
};

const bindings = new Map(Object.entries(KEYMAP).map(([id, keys]) => [id, [...keys, ...(ALSO[id] || [])].map(parse)]));

// Whether `event` is one of the keys of `id`.
export function matches(event, id) {
  const ctrl = event.ctrlKey || event.metaKey;
  // The numeric keypad's Enter is the Enter key, and its Del (NumLock off) the Delete key.
  const code = event.code === "NumpadEnter" ? "Enter"
    : event.code === "NumpadDecimal" && event.key === "Delete" ? "Delete" : event.code;
  return (bindings.get(id) || []).some((b) => b.code === code && b.ctrl === ctrl && b.shift === event.shiftKey && b.alt === event.altKey);
}

// The first of the keys of `id`, as a menu item shows it.
export const keyOf = (id) => label(KEYMAP[id][0]);

// All the keys of `id`, as the sheet and tooltips show them.
export const keysOf = (id) => KEYMAP[id].map(label).join(", ");
