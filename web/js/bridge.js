// The page's only way to the engine: one promise per request, and the events
// the window sends through window.__lokka.

import { signal } from "./signal.js";

const events = new Map();

// The answer's JSON text (quicker to hand over than the value) and when it came.
function send(method, args) {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.lokka;
  if (!handler) return Promise.reject(new Error("Нет связи с программой"));
  // A message that cannot be cloned would never be answered: send plain JSON.
  const message = JSON.parse(JSON.stringify({ method, args }));
  return handler.postMessage(message).then(
    async (text) => ({ text: text.startsWith("@") ? await heldAnswer(text.slice(1)) : text, arrived: performance.now() }),
    (error) => {
      throw new Error(error && error.message ? error.message : String(error));
    });
}

// A long answer waits in the window, in parts, under the id its reply names
// ("@<id>/<parts>"): handed over in the reply it would hold the window's
// main loop, and fetched in one go it would hold every other answer behind
// it. A character may be cut between two parts, so the bytes are joined and
// decoded once, which also gives JSON.parse one flat string.
async function heldAnswer(name) {
  const [id, count] = name.split("/");
  const parts = [];
  let size = 0;
  for (let part = 0; part < Number(count); part++) {
    let response;
    try {
      response = await fetch(`answer/${encodeURIComponent(id)}/${part}`, { cache: "no-store" });
    } catch {
      response = null;
    }
    if (!response || !response.ok) throw new Error("Ответ программы потерян. Повторите действие.");
    const bytes = new Uint8Array(await response.arrayBuffer());
    parts.push(bytes);
    size += bytes.length;
  }
  const joined = new Uint8Array(size);
  let at = 0;
  for (const bytes of parts) {
    joined.set(bytes, at);
    at += bytes.length;
  }
  return new TextDecoder().decode(joined);
}

export function call(method, args = {}) {
  return send(method, args).then(({ text }) => JSON.parse(text));
}

// The value with the moment its answer came, before the page read it: a
// listing's paint is timed from there.
export function callTimed(method, args = {}) {
  return send(method, args).then(({ text, arrived }) => ({ value: JSON.parse(text), arrived }));
}

export function on(event, fn) {
  if (!events.has(event)) events.set(event, signal());
  return events.get(event).subscribe(fn);
}

window.__lokka = (event, payload) => {
  const listeners = events.get(event);
  if (listeners) listeners.emit(payload);
};
