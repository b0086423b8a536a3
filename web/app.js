// Start-up and the wiring between the parts of the page.

import { on } from "./js/bridge.js";
import { $, h, icon, setIcon } from "./js/dom.js";
import * as engineState from "./js/state.js";
import * as theme from "./js/theme.js";
import * as folder from "./js/folder.js";
import * as pathbar from "./js/pathbar.js";
import * as sidebar from "./js/sidebar.js";
import * as transfers from "./js/transfers.js";
import { addServer } from "./js/servers.js";
import { openSettings } from "./js/settings.js";
import { showShortcuts } from "./js/shortcuts.js";
import { closeMenu, menuOpen, showMenu } from "./js/menu.js";
import { showError, toast } from "./js/toast.js";
import * as fmt from "./js/format.js";
import * as pane from "./js/pane.js";
import * as backups from "./js/backups.js";
import * as account from "./js/account.js";
import * as dnd from "./js/dnd.js";
import * as layout from "./js/layout.js";
import { visibleText } from "./js/names.js";
import * as sortControls from "./js/sort-controls.js";
import * as remoteOpen from "./js/remote-open.js";
import * as undo from "./js/undo.js";
import * as trash from "./js/trash.js";
import { keyOf, keysOf, matches } from "./js/keymap.js";

let view = "list";
let hidden = false;

function inField(target) {
  return target && (target.isContentEditable || ["INPUT", "TEXTAREA", "SELECT"].includes(target.tagName));
}

const modalOpen = () => document.querySelector("dialog[open]") !== null;

function setView(mode) {
  view = mode === "grid" ? "grid" : "list";
  folder.setMode(view);
  $("columns").hidden = view === "grid";
  $("view-list").setAttribute("aria-pressed", String(view === "list"));
  $("view-grid").setAttribute("aria-pressed", String(view === "grid"));
}

let shownLoc = "";

function updateChrome(force = false) {
  const loc = folder.currentLoc();
  const key = JSON.stringify(loc);
  if (force === true || key !== shownLoc) {
    shownLoc = key;
    pathbar.render();
    sidebar.renderPlaces();
    sidebar.renderServers();
  }
  // Window lists and the task switcher name the folder.
  document.title = loc ? `${visibleText(pathbar.currentName(loc))} — Quorvel` : "Quorvel";
  $("go-back").disabled = !folder.canGoBack();
  $("go-forward").disabled = !folder.canGoForward();
  $("go-up").disabled = !loc || (loc.kind === "local" ? loc.path === "/" : !loc.path);
  $("statusbar").textContent = folder.statusText();
  const bar = $("actionbar");
  // Upload of the local selection, offered where it can go.
  if (loc && loc.kind === "remote" && folder.localPicked().length) {
    const n = folder.localPicked().length;
    const send = h("button", { class: "button primary small", type: "button", id: "upload-selection", text: "Отправить сюда" });
    send.addEventListener("click", () => folder.uploadPaths(folder.localPicked()));
    bar.replaceChildren(icon("upload"), h("span", { text: `Выбрано на компьютере: ${fmt.count(n, fmt.OBJECTS)}` }), send);
    bar.hidden = false;
  } else {
    bar.hidden = true;
    bar.replaceChildren();
  }
}

function bookmarkHere() {
  const loc = folder.currentLoc();
  if (loc && loc.kind === "local") sidebar.toggleBookmark(loc.path, visibleText(pathbar.currentName(loc)));
}

function globalKeys(event) {
  if (modalOpen() || menuOpen()) return;
  const is = (id) => matches(event, id);
  const field = inField(event.target);
  let done = true;
  if (is("back")) folder.goBack();
  else if (is("forward")) folder.goForward();
  else if (is("up")) folder.goUp();
  else if (is("home")) folder.navigate({ kind: "local", path: "" });
  else if (is("location")) pathbar.edit();
  else if (is("search")) layout.openSearch();
  else if (is("newFolder")) folder.newFolder();
  else if (is("transfers")) transfers.toggle();
  else if (is("hidden")) engineState.setSetting("hidden", !hidden).catch(showError);
  else if (is("list")) engineState.setSetting("view", "list").catch(showError);
  else if (is("grid")) engineState.setSetting("view", "grid").catch(showError);
  else if (is("settings")) openSettings();
  else if (is("refresh")) folder.refresh();
  else if (is("help")) showShortcuts();
  // The keys below are the field's own while one has the focus.
  else if (field) done = false;
  else if (is("properties")) folder.properties();
  else if (is("selectAll")) folder.selectAll();
  else if (is("bookmark")) bookmarkHere();
  else if (is("copy")) folder.copySelected(false);
  else if (is("cut")) folder.copySelected(true);
  else if (is("paste")) folder.paste();
  else if (is("closePanel") && transfers.isOpen()) { transfers.toggle(false); folder.focusView(); }
  else done = false;
  if (done) {
    event.preventDefault();
    event.stopPropagation();
  }
}

// The window's Edit menu sends the clipboard commands to the page.
function clipboardEvents() {
  const guard = (fn) => (event) => {
    if (inField(event.target) || modalOpen()) return;
    event.preventDefault();
    fn();
  };
  document.addEventListener("copy", guard(() => folder.copySelected(false)));
  document.addEventListener("cut", guard(() => folder.copySelected(true)));
  document.addEventListener("paste", guard(() => folder.paste()));
}

function toolbar() {
  // [id, icon, action, the key named in its tooltip]
  const buttons = [["go-back", "back", folder.goBack, "back"], ["go-forward", "forward", folder.goForward, "forward"],
    ["go-up", "up", folder.goUp, "up"],
    ["view-list", "list", () => engineState.setSetting("view", "list").catch(showError), "list"],
    ["view-grid", "grid", () => engineState.setSetting("view", "grid").catch(showError), "grid"],
    ["toggle-hidden", "eyeOff", () => engineState.setSetting("hidden", !hidden).catch(showError), "hidden"],
    ["more-actions", "more", () => {
      const r = $("more-actions").getBoundingClientRect();
      // What a narrow toolbar has no room for.
      const folded = [];
      if (layout.small()) folded.push({ text: "Поиск", keys: keyOf("search"), action: layout.openSearch });
      if (layout.narrow()) {
        folded.push(
          { text: view === "grid" ? "Список" : "Значки", keys: keyOf(view === "grid" ? "list" : "grid"),
            action: () => engineState.setSetting("view", view === "grid" ? "list" : "grid").catch(showError) },
          { text: hidden ? "Не показывать скрытые файлы" : "Показать скрытые файлы", keys: keyOf("hidden"),
            action: () => engineState.setSetting("hidden", !hidden).catch(showError) });
      }
      if (folded.length) folded.push("-");
      showMenu([...folded, ...folder.actions(), "-",
        { text: "Упорядочить…", action: () => sortControls.showSortMenu(r.right - 220, r.bottom + 4) },
        ...(folder.currentLoc() && folder.currentLoc().kind === "local"
          ? [{ text: sidebar.isBookmarked(folder.currentLoc().path) ? "Убрать из закладок" : "Добавить в закладки", keys: keyOf("bookmark"), action: bookmarkHere }]
          : []),
        { text: "Передачи", keys: keyOf("transfers"), action: () => transfers.toggle(true) },
        { text: "Клавиши", keys: keyOf("help"), action: showShortcuts },
        { text: "Настройки", keys: keyOf("settings"), action: openSettings }], r.right - 220, r.bottom + 4);
    }],
    ["add-server", "plus", addServer]];
  for (const [id, name, fn, keys] of buttons) {
    setIcon($(id), name);
    $(id).addEventListener("click", fn);
    if (keys) $(id).title = `${$(id).getAttribute("aria-label")} (${keysOf(keys)})`;
  }
  $("open-settings").replaceChildren(icon("settings"), h("span", { text: "Настройки" }));
  $("open-settings").addEventListener("click", openSettings);
}

function applySettings(s) {
  const settings = s.settings || {};
  if ((settings.view === "grid" ? "grid" : "list") !== view) setView(settings.view);
  sortControls.apply(settings.sort);
  const nextHidden = settings.hidden === true;
  setIcon($("toggle-hidden"), nextHidden ? "eye" : "eyeOff");
  $("toggle-hidden").setAttribute("aria-pressed", String(nextHidden));
  if (nextHidden !== hidden) {
    hidden = nextHidden;
    if (folder.currentLoc() && folder.currentLoc().kind === "local") folder.refresh();
  }
  updateChrome(true);
}

// A folder the desktop asked for (`lokka FOLDER`): in the page's address at
// start, then as an "open" event from later starts. For a file, its folder
// with the file selected.
function askedAtStart() {
  const params = new URLSearchParams(location.search);
  const path = params.get("open");
  return path ? { folder: path, select: params.get("select") } : null;
}

function openAsked({ folder: path, select }) {
  if (typeof path !== "string" || !path) return;
  closeMenu();
  pane.close();
  folder.navigate({ kind: "local", path }, { select: typeof select === "string" ? select : null }).then(folder.focusView);
}

async function start() {
  theme.init();
  layout.init();
  folder.init();
  toolbar();
  sortControls.init();
  transfers.init();
  pane.init();
  backups.init();
  account.init();
  folder.onChange(() => updateChrome());
  transfers.onFinished(() => folder.taskFinished());
  dnd.init();
  remoteOpen.init();
  clipboardEvents();
  // Ctrl+Z and «Правка → Отменить» are the window's: in a field it undoes the
  // typing there, elsewhere the last change to the files.
  on("undo", () => {
    if (inField(document.activeElement) || modalOpen() || menuOpen()) return;
    undo.undo();
  });
  undo.onUndone(() => {
    folder.refresh();
    trash.refresh();
  });
  document.addEventListener("keydown", globalKeys);
  window.addEventListener("blur", closeMenu);
  setView("list");
  performance.mark("lokka-start");
  // The three first questions go out together; the listing of "" is home.
  const placesAsked = sidebar.loadPlaces().catch((error) => { showError(error); return []; }).then((places) => {
    const home = places.find((p) => p.icon === "home");
    if (home) pathbar.setHome(home.path);
    return places;
  });
  // The first listing is shown in the user's order, which the state holds.
  const stateLoaded = engineState.load().then(() => sortControls.apply(engineState.snapshot.settings.sort), showError);
  const asked = askedAtStart();
  const homeListed = folder.navigate({ kind: "local", path: asked ? asked.folder : "" },
    { hold: Promise.all([placesAsked, stateLoaded]), select: asked && asked.select });
  on("open", openAsked);
  await stateLoaded;
  hidden = engineState.snapshot.settings.hidden === true;
  engineState.subscribe(applySettings);
  applySettings(engineState.snapshot);
  await homeListed;
  folder.focusView();
  document.documentElement.dataset.ready = "true";
}

start().catch((error) => toast(error.message || String(error), "error"));
