// The group tree for pickers (the move dialogs): the tree the library state
// last announced, kept up to date by its "group"/"rootGroupChanged" message.

import { useState } from "react";
import { useBus } from "../../bus";
import type { GroupNode } from "./groupNodes";
import { matcher } from "./messages";
import { lastAnnouncedTree } from "./useGroup";

export function useRootGroupTree(): GroupNode[] {
  const [tree, setTree] = useState<GroupNode[]>(lastAnnouncedTree);
  useBus(matcher("rootGroupChanged"), (message) => setTree(message.payload as GroupNode[]), []);
  return tree;
}
