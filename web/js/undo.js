// What Ctrl+Z and a toast's «Отменить» take back: the last few moves to the
// trash, renames and moves of items on this computer. The history lives in
// the page, which knows what the user did and how to say it, and ends with
// the window as in the desktop's other file managers; the engine needs none:
// it acts on the trash only by the items it gave out, and nothing on the way
// back replaces what is there now.

import { call } from "./bridge.js";
import { showError, toast } from "./toast.js";
import { signal } from "./signal.js";

const KEPT = 10;
const steps = [];
const undone = signal();

// Called after each undo, done or failed, so that views show what is there now.
export const onUndone = undone.subscribe;

// step: {kind: "trash", items: [uri]} | {kind: "rename", path, name}
// | {kind: "move", back: [[folder, [path]]]}, with `label` saying what it was.
export function remember(step) {
  steps.push(step);
  if (steps.length > KEPT) steps.shift();
  return step;
}

// Takes back `step` (a toast's own), or the last one; a step goes once.
export async function undo(step = steps[steps.length - 1]) {
  if (!step) {
    toast("Нечего отменять");
    return;
  }
  const at = steps.indexOf(step);
  if (at < 0) return;
  steps.splice(at, 1);
  try {
    if (step.kind === "trash") await call("trash.restore", { items: step.items });
    else if (step.kind === "rename") await call("fs.rename", { path: step.path, name: step.name });
    else for (const [to, paths] of step.back) await call("fs.copy", { paths, to, move: true });
    toast(`Отменено: ${step.label}`);
  } catch (error) {
    showError(error);
  }
  undone.emit();
}
