// The code image button: the file drawn as highlighted code, saved as a
// capture file, and opened in the image editor window.

import { SaveCodeImage, CreateEditorWindow } from "../../services/appService";
import type { CustomLanguage } from "../../hooks/useEditorConfig";
import { pngBase64ForSaving, renderCodeToImage } from "../../components/codeEditor/renderCodeToImage";
import { simplifyFillInContent } from "../../utils/markers";
import { getLanguageFromFilename } from "../../utils/editor/languages";
import { contentLanguage } from "./contentLanguage";

const ALIASES: Readonly<Record<string, string>> = { js: "javascript", ts: "typescript", py: "python", sh: "shell", md: "markdown" };

/** A language the tokenizer knows: the id, else its alias, else plain text. */
export function knownLanguage(id: string, isKnown: (id: string) => boolean): string {
  if (isKnown(id)) return id;
  const alias = ALIASES[id];
  return alias && isKnown(alias) ? alias : "plaintext";
}

export async function openCodeImage(
  file: { filename: string; env: string; content: string },
  customMap: Record<string, string> | undefined,
  customLanguages: readonly Partial<CustomLanguage>[],
): Promise<void> {
  const monaco = await import("../../components/codeEditor/bootstrap");
  // Custom languages are registered silently here: the editor tells their faults.
  monaco.registerLanguages(customLanguages, (key) => key);
  const byName = file.filename ? getLanguageFromFilename(file.filename, customMap) : "plaintext";
  const language = knownLanguage(byName !== "plaintext" ? byName : contentLanguage("", file.env), monaco.isKnownLanguage);
  const image = renderCodeToImage(simplifyFillInContent(file.content), language, monaco.tokenize);
  const saved = await SaveCodeImage(await pngBase64ForSaving(image), image.width, image.height);
  await CreateEditorWindow(saved.path, saved.width, saved.height);
}
