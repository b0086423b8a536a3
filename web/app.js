// A minimal page: shows the bridge working (state, places, one folder) until
// the full interface replaces it. Texts from the engine go in as text only.

const bridge = (method, args = {}) =>
  window.webkit.messageHandlers.lokka.postMessage(JSON.parse(JSON.stringify({ method, args })));

const status = document.getElementById("status");
const sizeFormat = new Intl.NumberFormat("ru");

function showStatus(text, kind) {
  status.textContent = text;
  status.className = "status " + (kind || "");
}

function item(text, extra) {
  const li = document.createElement("li");
  li.tabIndex = 0;
  li.setAttribute("role", "option");
  const name = document.createElement("span");
  name.textContent = text;
  li.append(name);
  if (extra) {
    const more = document.createElement("span");
    more.className = "size";
    more.textContent = extra;
    li.append(more);
  }
  return li;
}

async function openFolder(path) {
  const list = document.getElementById("entries");
  document.getElementById("folder-path").textContent = path;
  try {
    const listing = await bridge("fs.list", { path });
    const rows = (listing.entries || listing.items || []).slice(0, 200).map((e) =>
      item(e.name, e.dir ? "папка" : sizeFormat.format(e.size) + "\u00a0байт"));
    list.replaceChildren(...rows);
    if (rows.length === 0) list.replaceChildren(item("Папка пуста"));
  } catch (error) {
    list.replaceChildren(item(error.message));
  }
}

window.__lokka = (event, payload) => {
  const zone = document.getElementById("drop-zone");
  if (event === "drag") zone.hidden = !payload;
  if (event === "drop") showStatus("Перетащено объектов: " + payload.length, "ok");
};

async function start() {
  try {
    const state = await bridge("state");
    showStatus("Связь с ядром установлена · " + (state.platform || ""), "ok");
    const places = await bridge("fs.places");
    const list = document.getElementById("places");
    list.replaceChildren(...places.map((p) => {
      const li = item(p.name);
      li.addEventListener("click", () => openFolder(p.path));
      li.addEventListener("keydown", (e) => { if (e.key === "Enter") openFolder(p.path); });
      return li;
    }));
    if (places.length > 0) openFolder(places[0].path);
  } catch (error) {
    showStatus(error.message, "error");
  }
}

start();
