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
  const ctrl = event.ctrlKey || event.metaKey;
  const key = event.key;
  const field = inField(event.target);
  let done = true;
  if (event.altKey && key === "ArrowLeft") folder.goBack();
  else if (event.altKey && key === "ArrowRight") folder.goForward();
  else if (event.altKey && key === "ArrowUp") folder.goUp();
  else if (event.altKey && key === "Home") folder.navigate({ kind: "local", path: "" });
  else if (ctrl && !event.shiftKey && (key === "l" || key === "L" || key === "д" || key === "Д")) pathbar.edit();
  else if (ctrl && !event.shiftKey && (key === "f" || key === "а")) layout.openSearch();
  else if (ctrl && event.shiftKey && (key === "N" || key === "n" || key === "Т" || key === "т")) folder.newFolder();
  else if (ctrl && event.shiftKey && (key === "T" || key === "t" || key === "Е" || key === "е")) transfers.toggle();
  // Ctrl+H as in the desktop's other file managers, Alt+. as in GTK's file chooser.
  else if ((ctrl && !event.shiftKey && (key === "h" || key === "р")) || (event.altKey && !ctrl && (key === "." || key === "ю")))
    engineState.setSetting("hidden", !hidden).catch(showError);
  else if (ctrl && key === "1") engineState.setSetting("view", "list").catch(showError);
  else if (ctrl && key === "2") engineState.setSetting("view", "grid").catch(showError);
  else if (ctrl && key === ",") openSettings();
  else if (key === "F5" || (ctrl && (key === "r" || key === "к"))) folder.refresh();
  else if (key === "F1" || (ctrl && key === "?")) showShortcuts();
  else if (field) done = false;
  else if (event.altKey && key === "Enter") folder.properties();
  else if (ctrl && (key === "a" || key === "ф")) folder.selectAll();
  else if (ctrl && !event.shiftKey && (key === "d" || key === "в")) bookmarkHere();
  else if (ctrl && (key === "c" || key === "с")) folder.copySelected(false);
  else if (ctrl && (key === "x" || key === "ч")) folder.copySelected(true);
  else if (ctrl && (key === "v" || key === "м")) folder.paste();
  else if (key === "Escape" && transfers.isOpen()) { transfers.toggle(false); folder.focusView(); }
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
  const buttons = [["go-back", "back", folder.goBack], ["go-forward", "forward", folder.goForward], ["go-up", "up", folder.goUp],
    ["view-list", "list", () => engineState.setSetting("view", "list").catch(showError)],
    ["view-grid", "grid", () => engineState.setSetting("view", "grid").catch(showError)],
    ["toggle-hidden", "eyeOff", () => engineState.setSetting("hidden", !hidden).catch(showError)],
    ["more-actions", "more", () => {
      const r = $("more-actions").getBoundingClientRect();
      // What a narrow toolbar has no room for.
      const folded = [];
      if (layout.small()) folded.push({ text: "Поиск", keys: "Ctrl+F", action: layout.openSearch });
      if (layout.narrow()) {
        folded.push(
          { text: view === "grid" ? "Список" : "Значки", keys: view === "grid" ? "Ctrl+1" : "Ctrl+2",
            action: () => engineState.setSetting("view", view === "grid" ? "list" : "grid").catch(showError) },
          { text: hidden ? "Не показывать скрытые файлы" : "Показать скрытые файлы", keys: "Ctrl+H",
            action: () => engineState.setSetting("hidden", !hidden).catch(showError) });
      }
      if (folded.length) folded.push("-");
      showMenu([...folded, ...folder.actions(), "-",
        { text: "Упорядочить…", action: () => sortControls.showSortMenu(r.right - 220, r.bottom + 4) },
        ...(folder.currentLoc() && folder.currentLoc().kind === "local"
          ? [{ text: sidebar.isBookmarked(folder.currentLoc().path) ? "Убрать из закладок" : "Добавить в закладки", keys: "Ctrl+D", action: bookmarkHere }]
          : []),
        { text: "Передачи", keys: "Ctrl+Shift+T", action: () => transfers.toggle(true) },
        { text: "Клавиши", keys: "F1", action: showShortcuts },
        { text: "Настройки", keys: "Ctrl+,", action: openSettings }], r.right - 220, r.bottom + 4);
    }],
    ["add-server", "plus", addServer]];
  for (const [id, name, fn] of buttons) {
    setIcon($(id), name);
    $(id).addEventListener("click", fn);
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
