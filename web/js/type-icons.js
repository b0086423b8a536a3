// Files get the desktop's picture of their type (the icon theme's symbolic
// one, through the scheme at /type-icon), asked once per extension and tinted
// as the page's own icons. Until it comes, or where the theme has none, the
// page's own icon stands, and is swapped in place once it arrives.

const known = new Map();  // extension → URL, null (none), or "asking"

function extensionOf(name) {
  const dot = name.lastIndexOf(".");
  if (dot <= 0 || dot === name.length - 1) return null;
  const ext = name.slice(dot + 1).toLowerCase();
  return ext.length <= 16 ? ext : null;
}

function picture(url, cls) {
  const span = document.createElement("span");
  span.className = `${cls} type-icon`;
  span.setAttribute("aria-hidden", "true");
  // Set through the object model: the page's policy allows no style attribute.
  span.style.maskImage = `url("${url}")`;
  span.style.webkitMaskImage = `url("${url}")`;
  return span;
}

function ask(ext) {
  known.set(ext, "asking");
  const url = `/type-icon?n=${encodeURIComponent(`x.${ext}`)}`;
  const probe = new Image();
  probe.addEventListener("load", () => {
    known.set(ext, url);
    for (const stand of document.querySelectorAll(`[data-type-ext="${CSS.escape(ext)}"]`)) {
      stand.replaceWith(picture(url, stand.getAttribute("class")));
    }
  });
  probe.addEventListener("error", () => known.set(ext, null));
  probe.src = url;
}

// The icon for a file named `name`: the theme's picture, or `fallback` (an
// element) marked to be swapped when the picture arrives.
export function typeIcon(name, fallback) {
  const ext = extensionOf(name);
  if (ext === null) return fallback;
  const url = known.get(ext);
  if (url === undefined) ask(ext);
  if (typeof url === "string" && url !== "asking") return picture(url, fallback.getAttribute("class"));
  if (url !== null) fallback.dataset.typeExt = ext;
  return fallback;
}
