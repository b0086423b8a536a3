// The page's only way to the engine: one promise per request, and the events
// the window sends through window.__lokka.

const listeners = new Map();

export function call(method, args = {}) {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.lokka;
  if (!handler) return Promise.reject(new Error("Нет связи с программой"));
  // A message that cannot be cloned would never be answered: send plain JSON.
  const message = JSON.parse(JSON.stringify({ method, args }));
  return handler.postMessage(message).then((value) => value, (error) => {
    throw new Error(error && error.message ? error.message : String(error));
  });
}

export function on(event, fn) {
  if (!listeners.has(event)) listeners.set(event, new Set());
  listeners.get(event).add(fn);
  return () => listeners.get(event).delete(fn);
}

window.__lokka = (event, payload) => {
  for (const fn of listeners.get(event) || []) {
    try { fn(payload); } catch (error) { console.error(error); }
  }
};
