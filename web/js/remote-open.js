// A remote file opens in the desktop's program from a copy on this computer;
// when the window gets the focus back and a copy has changed, the user is
// asked whether to send it to the server.

import { call } from "./bridge.js";
import { confirmDialog } from "./dialog.js";
import { quote } from "./format.js";
import { showError, toast } from "./toast.js";

export async function openRemote(server, entry) {
  try {
    await call("remote.open", { server, path: entry.path });
  } catch (error) {
    showError(error);
  }
}

let asking = false;

// Each changed copy is named once per change by the engine.
async function offerChanged() {
  if (asking) return;
  asking = true;
  try {
    const changed = await call("remote.changed", {});
    for (const item of changed || []) {
      const send = await confirmDialog("Файл изменён. Отправить на сервер?",
        `${quote(item.name)} изменён на компьютере. Отправить его на сервер вместо прежнего?`, "Отправить", false);
      if (!send) continue;
      try {
        await call("remote.sendBack", { id: item.id });
        toast(`${quote(item.name)} отправлен на сервер`);
      } catch (error) {
        showError(error);
      }
    }
  } catch (error) {
    showError(error);
  } finally {
    asking = false;
  }
}

export function init() {
  window.addEventListener("focus", offerChanged);
}
