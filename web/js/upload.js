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

// One question about `item` ({name, dir}); `more` of the rest clash too. A
// folder is offered no replacing where the server would not merge into it.
function ask(item, more, mergeFolders) {
  const all = h("input", { type: "checkbox", id: "conflict-all" });
  const replaces = !item.dir || mergeFolders;
  const text = !item.dir
    ? `Файл ${fmt.quote(item.name)} уже есть в этой папке сервера.`
    : mergeFolders
      ? `Папка ${fmt.quote(item.name)} уже есть в этой папке сервера. «Заменить» добавит в неё файлы, заменив одноимённые.`
      : `Папка ${fmt.quote(item.name)} уже есть в этой папке сервера.`;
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
      replaces ? { text: "Заменить", id: "conflict-replace", danger: true, action: answer("replace") } : null,
      // Enter keeps both: the one answer that loses nothing.
      { text: "Оставить оба", id: "conflict-keep", primary: true, action: answer("keep") },
    ].filter(Boolean),
  });
}

// The answers for the names of `paths` that the folder `to` of `server`
// holds already, asked one by one; null when the user closed a question.
async function answers(server, paths, to, name, mergeFolders) {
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
    const n = name(path);
    const there = present && n ? present.get(n.normalize("NFC")) : null;
    if (there && !seen.has(n)) {
      seen.add(n);
      clashes.push({ name: n, dir: !!there.dir });
    }
  }
  const onConflict = {};
  for (let i = 0; i < clashes.length; i++) {
    const reply = await ask(clashes[i], clashes.length - i - 1, mergeFolders);
    if (!reply) return null;
    const rest = reply.all ? clashes.slice(i) : [clashes[i]];
    for (const c of rest) onConflict[c.name] = reply.value;
    if (reply.all) break;
  }
  return onConflict;
}

// Sends `paths` to the folder `to` of `server`, having asked about each
// name the folder already holds. Esc asks nothing more and sends nothing.
// With `move` the local items go to the trash once every file arrived.
export async function upload(server, paths, to, { move = false } = {}) {
  const onConflict = await answers(server, paths, to, nameOf, true);
  if (!onConflict) return false;
  const sent = paths.filter((p) => onConflict[nameOf(p)] !== "skip");
  if (!sent.length) return false;
  await call("transfer.upload", { server, paths: sent, to, onConflict, move });
  return true;
}

const remoteName = (path) => String(path).split("/").filter(Boolean).pop() || "";
const remoteFolder = (path) => String(path).split("/").filter(Boolean).slice(0, -1).join("/");

// Moves or copies items of `server` into its folder `to`, having asked as an
// upload does. An item cut and pasted where it is stays; one copied there
// is kept beside itself without a question.
export async function relocate(server, paths, to, move) {
  const folder = String(to).split("/").filter(Boolean).join("/");
  const elsewhere = paths.filter((p) => remoteFolder(p) !== folder);
  if (move && !elsewhere.length) return false;
  const onConflict = await answers(server, elsewhere, to, remoteName, false);
  if (!onConflict) return false;
  const chosen = (move ? elsewhere : paths).filter((p) => remoteFolder(p) === folder || onConflict[remoteName(p)] !== "skip");
  if (!chosen.length) return false;
  await call(move ? "remote.move" : "remote.copy", { server, paths: chosen, to, onConflict });
  return true;
}
