// How a file's name is drawn. Names come from disks and servers we do not
// control, and some characters change how the rest of a name reads: a
// right-to-left override makes invoice_\u202Efdp.desktop look like
// invoice_potksed.pdf, zero-width characters hide, wide spaces push the real
// extension out of sight. Each such character is drawn as a visible mark with
// its code, the name is isolated from the text around it, and the end of the
// name stays in sight however little room there is.

import { h } from "./dom.js";

// Bidirectional controls, invisible and format characters, controls, and
// spaces that are wider or stranger than a space. Zero-width joiners and
// variation selectors are left alone: emoji and several scripts need them,
// and they cannot reorder or hide the rest of a name.
/* eslint-disable no-control-regex, no-misleading-character-class -- these are the characters sought */
const HIDDEN = /[\u0000-\u001f\u007f-\u009f\u00ad\u034f\u061c\u115f\u1160\u1680\u17b4\u17b5\u180e\u2000-\u200b\u200e\u200f\u2028-\u202e\u205f-\u206f\u2800\u3000\u3164\ufeff\uffa0\ufff9-\ufffb]|[\u{e0000}-\u{e007f}]/u;
const HIDDEN_ALL = new RegExp(HIDDEN.source, "gu");
/* eslint-enable no-control-regex, no-misleading-character-class */

const code = (ch) => `U+${ch.codePointAt(0).toString(16).toUpperCase().padStart(4, "0")}`;

// The name as plain text with each hidden character written as [U+XXXX]:
// for tooltips, labels and running text, where no element can mark it.
export const visibleText = (name) => String(name).replace(HIDDEN_ALL, (ch) => `[${code(ch)}]`);

// At most this many characters of a name's end are kept in sight: an
// extension, or else the last few characters.
const LONGEST_EXTENSION = 16;
const PLAIN_END = 6;

// Splits a name where its end begins: at the last dot when what follows is
// short, or else a few characters from the end.
function splitEnd(name) {
  const chars = Array.from(String(name));
  const dot = chars.lastIndexOf(".");
  let at = dot > 0 && chars.length - dot <= LONGEST_EXTENSION + 1 ? dot : chars.length - PLAIN_END;
  if (at <= 0) at = chars.length;
  return [chars.slice(0, at).join(""), chars.slice(at).join("")];
}

// The text of a name with each hidden character as a mark. The character
// itself stays in the element, undrawn, so that the element's text is still
// the name.
function marked(text) {
  const nodes = [];
  let rest = "";
  for (const ch of text) {
    if (HIDDEN.test(ch)) {
      if (rest) nodes.push(document.createTextNode(rest));
      rest = "";
      nodes.push(h("span", { class: "name-mark", "data-code": code(ch) }, h("span", { class: "name-raw", text: ch })));
    } else {
      rest += ch;
    }
  }
  if (rest) nodes.push(document.createTextNode(rest));
  return nodes;
}

// An element showing `name`: its start, cut with an ellipsis when the room
// runs out, and its end, always drawn. Both read left to right, apart from the
// text around them.
export function nameView(name, cls) {
  const [start, end] = splitEnd(name);
  const el = h("span", { class: `${cls} name-view`, title: visibleText(name) },
    h("bdi", { class: "name-start", dir: "ltr" }, marked(start)));
  if (end) el.append(h("bdi", { class: "name-end", dir: "ltr" }, marked(end)));
  return el;
}
