// The hub account: sign-in, registration with an invitation code, who is
// signed in, sign-out. Its storage then shows among the servers as
// «Мой аккаунт».

import { call } from "./bridge.js";
import { $, h, icon } from "./dom.js";
import * as folder from "./folder.js";
import * as pane from "./pane.js";
import { snapshot, subscribe } from "./state.js";
import { showError, toast } from "./toast.js";

const USER_ICON = "M12 12a4 4 0 1 0 0-8 4 4 0 0 0 0 8zM4 21a8 8 0 0 1 16 0";
const HUB_SERVER = "hub-account";

function userIcon(cls = "icon") {
  const svg = icon("file", cls);
  svg.firstChild.setAttribute("d", USER_ICON);
  return svg;
}

let item = null;
let shownKey = null;   // what the open page was drawn for: the form must not be redrawn under the user's typing
let mode = "login";

const accountKey = () => JSON.stringify([snapshot.hubReady === true, snapshot.account ?? null]);

function renderSidebar() {
  const active = pane.shown() === "account";
  const who = snapshot.account;
  const label = snapshot.hubReady !== true ? "Аккаунт" : who !== null && who !== undefined ? (who || "Аккаунт") : "Войти в аккаунт";
  item.classList.toggle("active", active);
  item.setAttribute("aria-selected", active ? "true" : "false");
  item.replaceChildren(userIcon(), h("span", { class: "side-label", id: "account-label", text: label, title: label }));
}

// ---- the page ----

function notSetUp() {
  return h("div", { class: "account-card", id: "account-unavailable" },
    h("h2", { class: "account-heading", text: "Аккаунт недоступен" }),
    h("p", { text: "Сервер аккаунтов не настроен в этой сборке программы, поэтому войти или зарегистрироваться нельзя." }),
    h("p", { class: "muted", text: "Ваши собственные серверы WebDAV и резервные копии работают как обычно." }));
}

function signedIn(who) {
  const open = h("button", { class: "button primary", type: "button", id: "account-open", text: "Открыть хранилище" });
  const out = h("button", { class: "button", type: "button", id: "account-logout", text: "Выйти" });
  open.addEventListener("click", () => folder.navigate({ kind: "remote", server: HUB_SERVER, path: "" }).then(folder.focusView));
  out.addEventListener("click", async () => {
    if (out.disabled) return;
    out.disabled = true;
    try {
      await call("account.logout");
      toast("Вы вышли из аккаунта");
    } catch (error) {
      showError(error);
    } finally {
      out.disabled = false;
    }
  });
  return h("div", { class: "account-card" },
    h("p", { class: "muted", text: "Вы вошли как" }),
    h("p", { class: "account-identity", id: "account-identity", text: who || "(без имени)" }),
    h("p", { text: "Хранилище аккаунта видно среди серверов как «Мой аккаунт»: в него можно отправлять файлы и делать резервные копии." }),
    h("div", { class: "account-actions" }, open, out));
}

function signInForm() {
  const tabLogin = h("button", { class: "tab", type: "button", role: "tab", id: "account-tab-login", text: "Вход" });
  const tabRegister = h("button", { class: "tab", type: "button", role: "tab", id: "account-tab-register", text: "Регистрация" });
  const login = h("input", { class: "field", type: "text", id: "account-login", autocomplete: "username", inputmode: "email", spellcheck: "false" });
  const password = h("input", { class: "field", type: "password", id: "account-password", autocomplete: "current-password" });
  const invite = h("input", { class: "field", type: "text", id: "account-invite", autocomplete: "off", spellcheck: "false" });
  const inviteRow = h("label", { class: "field-label" }, h("span", { text: "Код приглашения" }), invite);
  const error = h("p", { class: "field-error account-error", id: "account-error", role: "alert" });
  const submit = h("button", { class: "button primary", type: "submit", id: "account-submit" });
  const form = h("form", { class: "account-form", id: "account-form", role: "tabpanel", novalidate: true },
    h("label", { class: "field-label" }, h("span", { text: "Логин (эл. почта)" }), login),
    h("label", { class: "field-label" }, h("span", { text: "Пароль" }), password),
    inviteRow, error, h("div", { class: "account-actions" }, submit));

  function setMode(next, keepError = false) {
    mode = next;
    const reg = mode === "register";
    tabLogin.setAttribute("aria-selected", String(!reg));
    tabRegister.setAttribute("aria-selected", String(reg));
    tabLogin.tabIndex = reg ? -1 : 0;
    tabRegister.tabIndex = reg ? 0 : -1;
    form.setAttribute("aria-labelledby", reg ? tabRegister.id : tabLogin.id);
    inviteRow.hidden = !reg;
    password.autocomplete = reg ? "new-password" : "current-password";
    submit.textContent = reg ? "Зарегистрироваться" : "Войти";
    if (!keepError) error.textContent = "";
  }
  tabLogin.addEventListener("click", () => setMode("login"));
  tabRegister.addEventListener("click", () => setMode("register"));
  const tabs = h("div", { class: "tabs", role: "tablist", "aria-label": "Вход или регистрация" }, tabLogin, tabRegister);
  tabs.addEventListener("keydown", (event) => {
    if (event.key !== "ArrowLeft" && event.key !== "ArrowRight") return;
    event.preventDefault();
    const next = mode === "login" ? tabRegister : tabLogin;
    next.click();
    next.focus();
  });

  let busy = false;
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    if (busy) return;
    error.textContent = "";
    if (!login.value.trim()) { error.textContent = "Укажите логин"; login.focus(); return; }
    if (!password.value) { error.textContent = "Укажите пароль"; password.focus(); return; }
    const register = mode === "register";
    busy = true;
    const fields = [login, password, invite, tabLogin, tabRegister];
    fields.forEach((f) => { f.disabled = true; });
    submit.disabled = true;
    submit.setAttribute("aria-busy", "true");
    // The key is derived from the password before anything is sent: that takes a moment.
    submit.replaceChildren(h("span", { class: "spinner small on-accent", "aria-hidden": "true" }),
      h("span", { text: register ? "Регистрация…" : "Вход…" }));
    try {
      if (register) await call("account.register", { login: login.value, password: password.value, invite: invite.value });
      else await call("account.login", { login: login.value, password: password.value });
      password.value = "";
      invite.value = "";
    } catch (e) {
      error.textContent = e.message;   // the hub's words, as sent
    } finally {
      busy = false;
      fields.forEach((f) => { f.disabled = false; });
      submit.disabled = false;
      submit.removeAttribute("aria-busy");
      setMode(mode, true);
      if (error.textContent) (mode === "register" && /приглаш|ключ/i.test(error.textContent) ? invite : password).focus();
    }
  });
  setMode(mode);
  return h("div", { class: "account-card" },
    h("h2", { class: "account-heading", text: "Аккаунт Quorvel" }),
    h("p", { class: "muted", text: "После входа хранилище аккаунта появится среди серверов как «Мой аккаунт»." }),
    tabs, form);
}

function renderPage(force = false) {
  if (!force && pane.shown() !== "account") return;
  const key = accountKey();
  if (!force && key === shownKey) return;
  shownKey = key;
  const body = snapshot.hubReady !== true ? notSetUp()
    : snapshot.account !== null && snapshot.account !== undefined ? signedIn(snapshot.account) : signInForm();
  const page = h("div", { class: "account-page", id: "account-page" },
    h("header", { class: "job-head" }, userIcon("icon job-icon"), h("h1", { class: "job-title", text: "Аккаунт" })), body);
  pane.show("account", page, "Аккаунт", () => { shownKey = null; renderSidebar(); });
  // The element that had the focus is gone with the old page.
  const first = page.querySelector("#account-login") || page.querySelector(".account-card button");
  if (first) first.focus();
}

function openAccount() {
  renderPage(true);
  renderSidebar();
}

export function init() {
  const section = $("side-account");
  item = h("li", { class: "side-item", role: "treeitem", tabindex: "0", id: "account-item" });
  item.addEventListener("click", openAccount);
  item.addEventListener("keydown", (event) => {
    if (event.key === "Enter" || event.key === " ") { event.preventDefault(); openAccount(); }
  });
  section.setAttribute("aria-labelledby", "account-title");
  section.replaceChildren(h("h2", { id: "account-title", class: "side-title", text: "Аккаунт" }),
    h("ul", { class: "side-list", role: "tree", "aria-labelledby": "account-title" }, item));
  section.hidden = false;
  subscribe(() => { renderSidebar(); renderPage(); });
  renderSidebar();
}
