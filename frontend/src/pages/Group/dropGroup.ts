// Dropping a dragged group in the tree. "inside" moves it into the target;
// "before" and "after" place it beside the target in the target's parent,
// moving it there first when it came from elsewhere. The new order is the
// parent's whole child list with the dragged key moved: the back end stores
// exactly the list it is given, and the parent's snippets are in that list
// too, so they keep their places.

import { GetGroup, MoveGroup, ReorderGroupChildren } from "../../services/libraryService";

export type DropPosition = "before" | "after" | "inside";

/** Where a pointer at `y` falls in a row spanning `top`..`top + height`. */
export function dropPosition(y: number, top: number, height: number): DropPosition {
  const offset = y - top;
  if (offset < height / 4) return "before";
  if (offset > (height * 3) / 4) return "after";
  return "inside";
}

/** `keys` with `moved` taken out and put before or after `target`. */
export function placeBeside(keys: readonly string[], moved: string, target: string, position: "before" | "after"): string[] {
  const rest = keys.filter((k) => k !== moved);
  const at = rest.indexOf(target);
  if (at === -1) return [...rest, moved];
  rest.splice(position === "before" ? at : at + 1, 0, moved);
  return rest;
}

/** Drops `dragged` on `target`; false when nothing was to be done. Refusals reject with the back end's text. */
export async function dropGroup(dragged: string, target: string, position: DropPosition): Promise<boolean> {
  if (dragged === target) return false;
  if (position === "inside") {
    await MoveGroup(dragged, target);
    return true;
  }
  const targetGroup = await GetGroup(target);
  if (!targetGroup?.superKey) return false;
  const parentKey = targetGroup.superKey;
  const [parent, draggedGroup] = await Promise.all([GetGroup(parentKey), GetGroup(dragged)]);
  if (!parent || !draggedGroup) return false;
  if (draggedGroup.superKey !== parentKey) await MoveGroup(dragged, parentKey);
  const fresh = await GetGroup(parentKey);
  if (!fresh) return false;
  await ReorderGroupChildren(parentKey, placeBeside(fresh.children, dragged, target, position));
  return true;
}

/** Drops `dragged` below the last node: it goes to the end of the root. */
export async function dropOnEmpty(dragged: string, rootKey: string): Promise<boolean> {
  const [root, draggedGroup] = await Promise.all([GetGroup(rootKey), GetGroup(dragged)]);
  if (!root || !draggedGroup) return false;
  if (draggedGroup.superKey === rootKey) {
    await ReorderGroupChildren(rootKey, [...root.children.filter((k) => k !== dragged), dragged]);
  } else {
    // A move appends it at the end of the root's children.
    await MoveGroup(dragged, rootKey);
  }
  return true;
}
