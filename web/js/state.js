// The last snapshot the engine sent, and who wants to hear of the next one.

import { call, on } from "./bridge.js";
import { signal } from "./signal.js";

const snapshots = signal();
export let snapshot = {
  servers: [], backups: [], tasks: [], account: null, hubReady: false,
  settings: { accent: "#4f6bed", theme: "system", hidden: false, view: "list", sort: "name", launchAtLogin: false },
};

function publish(next) {
  if (!next || typeof next !== "object") return;
  snapshot = next;
  snapshots.emit(snapshot);
}

export const subscribe = snapshots.subscribe;

export const server = (id) => snapshot.servers.find((s) => s.id === id);

export async function load() {
  on("state", publish);
  publish(await call("state"));
}

// Settings are written through the engine; the page shows the change at once
// and the next snapshot confirms it.
// "hidden" waits for the engine: a listing asked before it has the new value
// would show the old one.
export async function setSetting(key, value) {
  if (key !== "hidden") publish({ ...snapshot, settings: { ...snapshot.settings, [key]: value } });
  await call("set", { key, value });
  if (key === "hidden") publish(await call("state"));
}
