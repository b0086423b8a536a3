// Runs the window's checks through the real scheme and bridge and sends the
// verdict to the "selftest" handler of the program started with --self-test.

const handlers = window.webkit.messageHandlers;
// Answers come as their JSON text.
const call = (method, args) =>
  handlers.lokka.postMessage(args === undefined ? { method } : { method, args }).then((text) => JSON.parse(text));
const host = (message) => handlers.selftest.postMessage(message);

const failures = [];
let passed = 0;
const list = document.getElementById("results");

function record(name, ok, detail) {
  const li = document.createElement("li");
  li.textContent = (ok ? "✓ " : "✗ ") + name + (ok || detail === undefined ? "" : " — " + detail);
  li.className = ok ? "ok" : "bad";
  list.append(li);
  if (ok) passed += 1;
  else failures.push(name + (detail === undefined ? "" : ": " + detail));
}

async function check(name, body) {
  try {
    const result = await body();
    record(name, result === undefined || result === true, result === undefined || result === true ? undefined : String(result));
  } catch (error) {
    record(name, false, String(error && error.message !== undefined ? error.message : error));
  }
}

async function rejection(promise) {
  try {
    await promise;
    return null;
  } catch (error) {
    return error;
  }
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
async function until(predicate, ms = 10000) {
  const end = Date.now() + ms;
  while (!predicate()) {
    if (Date.now() > end) return false;
    await sleep(20);
  }
  return true;
}

const events = [];
window.__lokka = (name, payload) => events.push([name, payload]);

function loadImage(url) {
  return new Promise((resolve) => {
    const img = new Image();
    img.onload = () => resolve({ ok: true, width: img.naturalWidth, height: img.naturalHeight });
    img.onerror = () => resolve({ ok: false });
    img.src = url;
  });
}
const thumb = (path, size) => "/thumb?p=" + encodeURIComponent(path) + (size === undefined ? "" : "&s=" + encodeURIComponent(size));

async function run() {
  const setup = await host({ step: "hello" });

  await check("state answers with the snapshot", async () => {
    const state = await call("state");
    return state && state.platform === "linux" && typeof state.settings === "object" || JSON.stringify(state);
  });
  await check("a failing method rejects with its Russian text", async () => {
    const error = await rejection(call("fs.list", { path: setup.fixtures + "/нет такой папки" }));
    return (error && /[а-яё]/i.test(error.message)) || "no Russian error: " + (error && error.message);
  });
  await check("an unknown method (letter case differs)", async () => {
    const error = await rejection(call("State"));
    return (error && error.message === "unknown method") || String(error && error.message);
  });
  await check("a bare string is a bad message", async () => {
    const error = await rejection(handlers.lokka.postMessage("state"));
    return (error && error.message === "bad message") || String(error && error.message);
  });
  await check("replies keep to their requests when many overlap", async () => {
    const folders = await Promise.all([call("fs.list", { path: setup.fixtures }), call("state"), call("fs.places")]);
    return (Array.isArray(folders[0].entries) && folders[1].platform === "linux" && Array.isArray(folders[2])) || "mixed replies";
  });
  await check("set sends a state event with the new value", async () => {
    const view = (await call("state")).settings.view === "grid" ? "list" : "grid";
    events.length = 0;
    const reply = await call("set", { key: "view", value: view });
    if (reply !== null) return "set replied " + JSON.stringify(reply);
    return (await until(() => events.some(([name, p]) => name === "state" && p.settings.view === view))) || "no state event";
  });

  await check("the page is served as HTML with the policy header", async () => {
    for (const url of ["/", "/index.html", "lokka://app/index.html"]) {
      const r = await fetch(url);
      if (r.status !== 200 || !r.headers.get("content-type").startsWith("text/html")) return url + ": " + r.headers.get("content-type");
      const policy = r.headers.get("content-security-policy") || "";
      if (!policy.includes("script-src 'self'") || policy.includes("unsafe-inline")) return url + ": policy " + policy;
    }
  });
  await check("other files with their types", async () => {
    const want = { "/style.css": "text/css", "/check.js": "text/javascript", "/data.unusual": "application/octet-stream", "/sub/inner.txt": "text/plain" };
    for (const [url, type] of Object.entries(want)) {
      const r = await fetch(url);
      if (r.headers.get("content-type") !== type) return url + ": " + r.headers.get("content-type");
      if (!r.headers.get("content-security-policy")) return url + ": no policy";
    }
  });
  await check("dots that stay inside are served", async () => (await fetch("/sub/../index.html")).ok);
  await check("hostile paths and other hosts are refused", async () => {
    const hostile = ["/..%2f..%2f..%2fetc%2fpasswd", "/sub/..%2f..%2findex.html", "/%2e%2e/%2e%2e/%2e%2e/etc/passwd",
      "/index.html%00.png", "/..%5c..%5cetc%5cpasswd", "/missing.html", "/sub", "/thumb",
      "lokka://other/index.html", "lokka://app:8080/index.html", "lokka://user@app/index.html"];
    for (const url of hostile) {
      const error = await rejection(fetch(url));
      if (!error) return url + " was served";
    }
  });
  await check("the policy stopped the inline script", () => window.inlineScriptRan === undefined || "inline script ran");

  await check("thumbnails of a PNG and a JPEG come back scaled", async () => {
    const scale = window.devicePixelRatio >= 1 ? Math.round(window.devicePixelRatio) : 1;
    const wide = await loadImage(thumb(setup.fixtures + "/landscape.png", 64));
    if (!wide.ok || wide.width !== 64 * scale || wide.height !== 32 * scale) return "png " + JSON.stringify(wide);
    const tall = await loadImage(thumb(setup.fixtures + "/portrait.jpg", 4000));
    if (!tall.ok || tall.height !== Math.min(800, 512 * scale)) return "jpeg " + JSON.stringify(tall);
    const small = await loadImage(thumb(setup.fixtures + "/landscape.png", 10));
    if (!small.ok || small.width !== 32 * scale) return "clamp " + JSON.stringify(small);
    const r = await fetch(thumb(setup.fixtures + "/landscape.png", "x"));
    if (r.headers.get("content-type") !== "image/png" || r.headers.get("cache-control") !== "max-age=3600") return "headers";
  });
  await check("a copy is a task on the list that ends done", async () => {
    const reply = await call("fs.copy", { paths: [setup.fixtures + "/notes.txt"], to: setup.fixtures });
    if (reply !== null) return "fs.copy replied " + JSON.stringify(reply);
    const task = (await call("state")).tasks.find((t) => t.kind === "copy");
    return (task && task.status === "done" && task.title === "Копирование: notes.txt" && task.total > 0 && task.done === task.total) ||
      JSON.stringify(task);
  });
  await check("a text file has no thumbnail", async () => !(await loadImage(thumb(setup.fixtures + "/notes.txt"))).ok || "text rendered");
  await check("an abandoned thumbnail request harms nothing", async () => {
    const abort = new AbortController();
    const pending = fetch(thumb(setup.fixtures + "/portrait.jpg", 300), { signal: abort.signal });
    abort.abort();
    await rejection(pending);
    return (await loadImage(thumb(setup.fixtures + "/portrait.jpg", 300))).ok;
  });

  await check("links out and new windows go nowhere", async () => {
    const before = location.href;
    document.getElementById("outside").click();
    const opened = window.open("https://example.invalid/");
    await sleep(300);
    return (location.href === before && opened === null) || location.href;
  });
  await check("window.__haptic exists and does nothing", () => {
    window.__haptic();
    return typeof window.__haptic === "function";
  });
  await check("a drop sends drag events and the real paths", async () => {
    events.length = 0;
    await host({ step: "drop" });
    const got = () => events.filter(([name]) => name === "drag" || name === "drop");
    await until(() => got().length >= 5);
    await sleep(100);
    const seen = JSON.stringify(got());
    const want = JSON.stringify([["drag", true], ["drag", false], ["drag", true], ["drag", false], ["drop", setup.drop]]);
    return seen === want || seen;
  });
  await check("the bridge still answers after all that", async () => (await call("state")).platform === "linux");

  const summary = document.getElementById("summary");
  summary.textContent = failures.length === 0 ? "Все проверки прошли: " + passed : "Не прошло: " + failures.length;
  summary.className = failures.length === 0 ? "ok" : "bad";
  await host({ step: "verdict", passed, failures });
}

run().catch((error) => host({ step: "verdict", passed, failures: failures.concat(["the checks stopped: " + error]) }));
