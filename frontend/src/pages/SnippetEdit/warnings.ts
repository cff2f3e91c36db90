// The warnings above the editor's form: content that sync would drop, and
// file names that would collide in a gist.

import type { File } from "../../types/records";

export type WarningKey = "sync.emptyContentWarning" | "sync.duplicateFilenameWarning";

export function editorWarnings(current: Partial<File>, files: readonly Partial<File>[]): WarningKey[] {
  const warnings: WarningKey[] = [];
  if (!(current.content ?? "").trim()) warnings.push("sync.emptyContentWarning");
  const name = current.filename ?? "";
  if (files.length > 1 && name && files.some((f) => f.key !== current.key && f.filename === name)) {
    warnings.push("sync.duplicateFilenameWarning");
  }
  return warnings;
}

/** Joined as the banner shows them, with the full-width semicolon. */
export const joinWarnings = (texts: string[]) => texts.join("；");
