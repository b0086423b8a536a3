// Adding, checking, editing and removing WebDAV servers. A certificate the
// system does not trust is shown by its fingerprint, and trusted only when
// the user says so.

import { call } from "./bridge.js";
import { field, h } from "./dom.js";
import { confirmDialog, openDialog } from "./dialog.js";
import * as fmt from "./format.js";
import * as folder from "./folder.js";
import { showError, toast } from "./toast.js";

export function addServer() { return serverDialog(null); }
export function editServer(server) { return serverDialog(server); }

async function serverDialog(existing) {
  const name = h("input", { class: "field", type: "text", name: "name", value: existing ? existing.name : "", placeholder: "Например, «Дом»", autocomplete: "off" });
  const url = h("input", { class: "field", type: "url", name: "url", value: existing ? existing.url : "", placeholder: "https://dav.example.ru/", autocomplete: "off", spellcheck: "false", required: true });
  const user = h("input", { class: "field", type: "text", name: "user", value: existing ? existing.user : "", autocomplete: "off", spellcheck: "false" });
  // A stored password is never shown: an empty field keeps it.
  const password = h("input", { class: "field", type: "password", name: "password", value: "", autocomplete: "new-password",
    placeholder: existing ? "Сохранён — оставьте пустым, чтобы не менять" : "" });
  const result = h("div", { class: "test-result", role: "status", "aria-live": "polite" });
  let pin = "";         // a fingerprint the user chose to trust in this dialog
  let offered = "";     // a fingerprint on screen, waiting for the user's word

  const args = () => {
    const a = { url: url.value, user: user.value, password: password.value, pin };
    if (existing) a.id = existing.id;
    return a;
  };

  function showFingerprint(reply, onTrust) {
    offered = reply.fingerprint;
    const trust = h("button", { class: "button primary", type: "button", id: "trust-cert", text: "Доверять этому сертификату" });
    trust.addEventListener("click", onTrust);
    result.className = "test-result cert";
    result.replaceChildren(
      h("p", { class: "test-message", text: reply.message }),
      h("p", { class: "cert-hint", text: "Сверьте отпечаток SHA-256 с тем, что показывает сервер. Доверяйте ему, только если они совпадают:" }),
      h("pre", { class: "fingerprint", id: "fingerprint", text: fmt.fingerprintGroups(reply.fingerprint) }),
      trust,
    );
  }

  async function test() {
    result.className = "test-result busy";
    result.replaceChildren(h("div", { class: "spinner small", "aria-hidden": "true" }), h("span", { text: "Проверка…" }));
    let reply;
    try {
      reply = await call("servers.test", args());
    } catch (error) {
      reply = { ok: false, message: error.message };
    }
    if (reply.ok) {
      result.className = "test-result ok";
      const free = typeof reply.free === "number" ? ` Свободно ${fmt.size(reply.free)}.` : "";
      result.replaceChildren(h("p", { class: "test-message", text: `Соединение установлено.${free}` }));
    } else if (reply.fingerprint) {
      showFingerprint(reply, () => { pin = offered; test(); });
    } else {
      result.className = "test-result error";
      result.replaceChildren(h("p", { class: "test-message", text: reply.message || "Не удалось проверить сервер" }));
    }
    return reply;
  }

  async function save() {
    if (!url.value.trim()) {
      result.className = "test-result error";
      result.replaceChildren(h("p", { class: "test-message", text: "Укажите адрес сервера" }));
      url.focus();
      return undefined;
    }
    // Saving replaces the whole record; a pin the page does not know would be
    // lost. So a pinned server is checked again and its certificate confirmed.
    if (existing && existing.pinned && !pin) {
      const reply = await test();
      if (!reply.ok && reply.fingerprint) return undefined;
      if (!reply.ok) return undefined;
    }
    const a = { name: name.value.trim(), url: url.value, user: user.value, pin };
    if (password.value) a.password = password.value;
    if (existing) a.id = existing.id;
    try {
      const id = await call("servers.save", a);
      toast(existing ? "Сервер сохранён" : `Сервер ${fmt.quote(a.name || url.value.trim())} добавлен`);
      return id;
    } catch (error) {
      showError(error);
      return undefined;
    }
  }

  const id = await openDialog({
    title: existing ? "Изменить сервер" : "Новый сервер",
    className: "server-dialog",
    body: h("div", { class: "form-grid" },
      field("Название", name),
      field("Адрес", url, "WebDAV, начиная с http:// или https://"),
      field("Пользователь", user),
      field("Пароль", password),
      result),
    buttons: [
      { text: "Отмена", value: null },
      { text: "Проверить", id: "server-test", action: async () => { await test(); return undefined; } },
      { text: "Сохранить", primary: true, submit: true, id: "server-save", action: save },
    ],
    onOpen: () => (existing ? name : url).focus(),
  });
  if (id) await folder.navigate({ kind: "remote", server: id, path: "" });
  return id;
}

export async function removeServer(server) {
  const ok = await confirmDialog("Удаление сервера",
    `Удалить сервер ${fmt.quote(server.name)}? Файлы на нём останутся, но задания резервного копирования для него будут удалены.`);
  if (!ok) return;
  try {
    await call("servers.remove", { id: server.id });
    const loc = folder.currentLoc();
    if (loc && loc.kind === "remote" && loc.server === server.id) folder.navigate({ kind: "local", path: "" });
  } catch (error) {
    showError(error);
  }
}
