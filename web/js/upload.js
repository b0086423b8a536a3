// Uploads ask before they touch a name that is taken on the server: a
// server has no trash, so nothing there is replaced unless the user says so.

import { call } from "./bridge.js";
import { h } from "./dom.js";
import { openDialog } from "./dialog.js";
import * as fmt from "./format.js";

// The name a local path or handle ("file://…") is sent under.
function nameOf(path) {
  const last = String(path).split("/").filter(Boolean).pop() || "";
  if (!String(path).startsWith("file://")) return last;
  try {
    return decodeURIComponent(last);
  } catch {
    return "";  // not UTF-8: the engine keeps both, as for any name not answered
  }
}

// One question about `item` ({name, dir}); `more` of the rest clash too.
function ask(item, more) {
  const all = h("input", { type: "checkbox", id: "conflict-all" });
  const text = item.dir
    ? `Папка ${fmt.quote(item.name)} уже есть в этой папке сервера. «Заменить» добавит в неё файлы, заменив одноимённые.`
    : `Файл ${fmt.quote(item.name)} уже есть в этой папке сервера.`;
  const body = [h("p", { class: "dialog-text", text })];
  if (more > 0) {
    body.push(h("label", { class: "radio conflict-all" }, all,
      h("span", { text: `Для всех (ещё ${fmt.count(more, fmt.OBJECTS)})` })));
  }
  const answer = (value) => () => ({ value, all: all.checked });
  return openDialog({
    title: "Такое имя уже есть",
    className: "conflict-dialog",
    body,
    buttons: [
      { text: "Пропустить", id: "conflict-skip", action: answer("skip") },
      { text: "Заменить", id: "conflict-replace", danger: true, action: answer("replace") },
      // Enter keeps both: the one answer that loses nothing.
      { text: "Оставить оба", id: "conflict-keep", primary: true, action: answer("keep") },
    ],
  });
}

// Sends `paths` to the folder `to` of `server`, having asked about each
// name the folder already holds. Esc asks nothing more and sends nothing.
export async function upload(server, paths, to) {
  let present = null;
  try {
    const listing = await call("remote.list", { server, path: to });
    present = new Map(listing.entries.map((e) => [e.name.normalize("NFC"), e]));
  } catch {
    // Not listed: the engine looks itself, and keeps both by default.
  }
  const clashes = [];
  const seen = new Set();
  for (const path of paths) {
    const name = nameOf(path);
    const there = present && name ? present.get(name.normalize("NFC")) : null;
    if (there && !seen.has(name)) {
      seen.add(name);
      clashes.push({ name, dir: !!there.dir });
    }
  }
  const onConflict = {};
  for (let i = 0; i < clashes.length; i++) {
    const reply = await ask(clashes[i], clashes.length - i - 1);
    if (!reply) return false;
    const rest = reply.all ? clashes.slice(i) : [clashes[i]];
    for (const c of rest) onConflict[c.name] = reply.value;
    if (reply.all) break;
  }
  const sent = paths.filter((p) => onConflict[nameOf(p)] !== "skip");
  if (!sent.length) return false;
  await call("transfer.upload", { server, paths: sent, to, onConflict });
  return true;
}
