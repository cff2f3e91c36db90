// The tool settings both annotation surfaces remember across windows and
// restarts, in the web view's local storage. Reading takes each field only
// when it has the right kind of value; storage failures are ignored (the
// settings then last as long as the page).

import { TOOL_KEYS, type AnnotationState, type ToolKey } from "./model";

export const TOOL_SETTINGS_KEY = "backgroundTool_annotationState";

export type ToolSettings = Pick<
  AnnotationState,
  "tool" | "color" | "strokeWidth" | "fontSize" | "numberSize" | "blurRadius" | "mosaicBlockSize"
>;

const NUMBER_FIELDS = ["strokeWidth", "fontSize", "numberSize", "blurRadius", "mosaicBlockSize"] as const;

export function toolSettingsOf(state: ToolSettings): ToolSettings {
  const { tool, color, strokeWidth, fontSize, numberSize, blurRadius, mosaicBlockSize } = state;
  return { tool, color, strokeWidth, fontSize, numberSize, blurRadius, mosaicBlockSize };
}

/** The stored fields that read well; a missing or unknown tool reads "select". Nothing when unreadable. */
export function readToolSettings(storage: Storage = localStorage): Partial<ToolSettings> {
  let stored: unknown;
  try {
    const text = storage.getItem(TOOL_SETTINGS_KEY);
    if (text === null) return {};
    stored = JSON.parse(text);
  } catch {
    return {};
  }
  if (!stored || typeof stored !== "object" || Array.isArray(stored)) return {};
  const record = stored as Record<string, unknown>;
  const out: Partial<ToolSettings> = {
    tool: TOOL_KEYS.includes(record.tool as ToolKey) ? (record.tool as ToolKey) : "select",
  };
  if (typeof record.color === "string" && /^#[0-9a-fA-F]{6}$/.test(record.color)) out.color = record.color;
  for (const field of NUMBER_FIELDS) {
    const value = record[field];
    if (typeof value === "number" && Number.isFinite(value) && value > 0) out[field] = value;
  }
  return out;
}

/** The state with the stored tool settings over it. */
export function withStoredToolSettings<S extends AnnotationState>(state: S, storage: Storage = localStorage): S {
  return { ...state, ...readToolSettings(storage) };
}

export function writeToolSettings(state: ToolSettings, storage: Storage = localStorage): void {
  try {
    storage.setItem(TOOL_SETTINGS_KEY, JSON.stringify(toolSettingsOf(state)));
  } catch {
    // A full or refused storage only loses the remembered tools.
  }
}
