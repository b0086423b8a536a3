// A narrow window: below one width the rarer toolbar buttons live in «⋮»
// (app.js builds that menu), below another the sidebar is a drawer opened
// from the rail, and the search field opens in place of the path bar.

import { $, setIcon } from "./dom.js";

const NARROW = "(max-width: 900px)";
const SMALL = "(max-width: 640px)";
export const narrow = () => matchMedia(NARROW).matches;
export const small = () => matchMedia(SMALL).matches;

const drawerOpen = () => document.body.classList.contains("drawer-open");

function openDrawer(open) {
  const shown = Boolean(open) && small();
  document.body.classList.toggle("drawer-open", shown);
  $("scrim").hidden = !shown;
  $("toggle-sidebar").setAttribute("aria-expanded", String(shown));
  if (shown) {
    const first = $("sidebar").querySelector('.side-item[tabindex="0"]') || $("sidebar").querySelector(".side-item");
    if (first) first.focus();
  }
}

export function openSearch() {
  document.body.classList.add("searching");
  $("search").focus();
  $("search").select();
}

export function init() {
  setIcon($("toggle-sidebar"), "menu");
  $("toggle-sidebar").addEventListener("click", () => openDrawer(!drawerOpen()));
  $("scrim").addEventListener("click", () => openDrawer(false));
  // A place, a server, a job or a button of the drawer was chosen: the
  // drawer has done its part.
  const chosen = (event) => drawerOpen() && event.target.closest(".side-item, .side-button");
  $("sidebar").addEventListener("click", (event) => { if (chosen(event)) openDrawer(false); });
  $("sidebar").addEventListener("keydown", (event) => {
    if ((event.key === "Enter" || event.key === " ") && chosen(event)) openDrawer(false);
    else if (event.key === "Escape" && drawerOpen()) {
      event.preventDefault();
      event.stopPropagation();
      openDrawer(false);
      $("toggle-sidebar").focus();
    }
  });
  $("search").addEventListener("blur", () => { if (!$("search").value) document.body.classList.remove("searching"); });
  matchMedia(SMALL).addEventListener("change", () => openDrawer(false));
}
