import { act, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import Editor from ".";
import { DEFAULT_EDITOR_CONFIG, EDITOR_CONFIG_KEY } from "../../useEditorConfig";
import { isValidMonarchSyntax } from "../../../utils/editor/validators";
import {
  editColorValue,
  editExtension,
  editJsonText,
  editLanguageExtensions,
  editLanguageId,
  editMappingLanguage,
  mappingRowsToMap,
} from "./rules";
import { choose, closeOverlays, renderPanel, settle, shown } from "../../../../test/settings";

afterEach(closeOverlays);

const stored = () => JSON.parse(window.localStorage.getItem(EDITOR_CONFIG_KEY) ?? "null");
const click = async (element: Element) => {
  await act(async () => void fireEvent.click(element));
  await settle();
};
// Dialog contents count as hidden to the accessibility tree in jsdom (their animation styles).
const button = (name: string, within: ParentNode = document.body) => {
  const found = [...within.querySelectorAll("button")].filter((b) => b.textContent === name);
  if (!found.length) throw new Error(`no button ${name}`);
  return found.at(-1)!;
};
async function type(input: HTMLElement, text: string) {
  await act(async () => void fireEvent.focus(input));
  await act(async () => void fireEvent.change(input, { target: { value: text } }));
  await act(async () => void fireEvent.blur(input));
  await settle();
}

describe("editor dialog rules", () => {
  it.each([
    ["Dart", { accepted: true, value: "dart" }],
    [" MDX ", { accepted: true, value: "mdx" }],
    ["", { accepted: true, value: "" }],
    ["d.art", { accepted: false, warning: { key: "settings.editor.invalidExtensionFormat" } }],
  ])("extension %j", (text, edit) => {
    expect(editExtension(text)).toEqual(edit);
  });

  it.each([
    ["java", true],
    ["dart", false],
  ])("mapping language %j accepted: %s", (language, accepted) => {
    expect(editMappingLanguage(language).accepted).toBe(accepted);
  });

  it("keeps rows with both parts, lower-cased, a later row winning", () => {
    expect(
      mappingRowsToMap([
        { ext: "Dart", lang: "java" },
        { ext: "", lang: "plaintext" },
        { ext: "dart", lang: "kotlin" },
      ]),
    ).toEqual({ dart: "kotlin" });
  });

  it.each([
    ["rgba(255,255,255,1)", true],
    [" #FFF ", true],
    ["12px", false],
  ])("colour value %j accepted: %s", (text, accepted) => {
    expect(editColorValue(text).accepted).toBe(accepted);
  });

  it.each([
    ["my-lang", { accepted: true, value: "my-lang" }],
    ["", { accepted: true, value: "" }],
    ["javascript", { accepted: false, warning: { key: "settings.editor.cannotUseBuiltinId", detail: "javascript" } }],
    ["My Lang", { accepted: false, warning: { key: "settings.editor.invalidLanguageIdFormat" } }],
  ])("language id %j", (id, edit) => {
    expect(editLanguageId(id)).toEqual(edit);
  });

  it("stores the valid extensions of a list and warns about the others", () => {
    expect(editLanguageExtensions("dart, .x, mdx,")).toEqual({
      accepted: true,
      value: ["dart", "mdx"],
      warning: { key: "settings.editor.invalidExtensions", detail: ".x" },
    });
  });

  it("refuses JSON that does not parse, and stores a wrong structure with a warning", () => {
    const keys = { json: "J", structure: "S" };
    const t = (key: string) => `<${key}>`;
    expect(editJsonText('{"tokenizer":', "x", isValidMonarchSyntax, keys, t)).toMatchObject({ accepted: false, warning: { key: "J" } });
    expect(editJsonText("{}", "mylang", isValidMonarchSyntax, keys, t)).toEqual({
      accepted: true,
      value: "{}",
      warning: { key: "S", values: { id: "mylang", error: "<validation.monarchMustHaveTokenizer>" } },
    });
    expect(editJsonText("", "x", isValidMonarchSyntax, keys, t)).toEqual({ accepted: true, value: "" });
  });
});

describe("editor panel", () => {
  it("stores each control's member at once", async () => {
    await renderPanel(Editor);
    expect(stored()).toEqual(DEFAULT_EDITOR_CONFIG);
    await click(screen.getByRole("switch", { name: "showMinimap" }));
    await choose("wordWrap", "Bounded");
    await choose("cursorStyle", "Underline Thin");
    const size = within(screen.getByTestId("fontSize")).getByRole("spinbutton");
    await act(async () => void fireEvent.change(size, { target: { value: "18" } }));
    await settle();
    expect(stored()).toEqual({ ...DEFAULT_EDITOR_CONFIG, showMinimap: true, wordWrap: "bounded", cursorStyle: "underline-thin", fontSize: 18 });
  });

  it("resets only after confirming, dropping mappings, colours and languages", async () => {
    window.localStorage.setItem(
      EDITOR_CONFIG_KEY,
      JSON.stringify({ ...DEFAULT_EDITOR_CONFIG, fontSize: 20, customExtToLanguage: { dart: "java" } }),
    );
    await renderPanel(Editor);
    await click(button("Reset to Default"));
    await click(button("Cancel"));
    expect(stored().customExtToLanguage).toEqual({ dart: "java" });
    await click(button("Reset to Default"));
    await click(button("Confirm"));
    expect(stored()).toEqual(DEFAULT_EDITOR_CONFIG);
  });

  it("maps an extension typed as Dart to dart, refuses d.art, and stops at 50 mappings", async () => {
    window.localStorage.setItem(
      EDITOR_CONFIG_KEY,
      JSON.stringify({ ...DEFAULT_EDITOR_CONFIG, customExtToLanguage: Object.fromEntries(Array.from({ length: 48 }, (_, i) => [`e${i}`, "c"])) }),
    );
    await renderPanel(Editor);
    await click(button("Configure Mapping"));
    await click(button("Add Mapping"));
    const rows = () => screen.getAllByTestId("mapping-row");
    const last = () => within(rows().at(-1)!).getByRole("textbox", { name: "extension", hidden: true });
    await type(last(), "Dart");
    expect(stored().customExtToLanguage.dart).toBe("plaintext");
    await type(last(), "d.art");
    expect(shown()).toContain("Invalid extension format");
    expect((last() as HTMLInputElement).value).toBe("dart");
    await click(button("Add Mapping"));
    await click(button("Add Mapping"));
    expect(shown()).toContain("Maximum 50 extension mappings allowed");
    expect(rows()).toHaveLength(50);
  });

  it("keeps a colour that parses and refuses 12px", async () => {
    await renderPanel(Editor);
    await click(button("Configure Theme"));
    const light = screen.getByTestId("colors-light");
    await click(button("Add Color", light));
    await act(async () => void fireEvent.click(within(light).getByRole("combobox", { hidden: true })));
    await click(screen.getAllByRole("option", { hidden: true }).find((o) => o.textContent === "editor.background")!);
    const value = within(light).getByRole("textbox", { name: "color value", hidden: true }) as HTMLInputElement;
    await type(value, "rgba(255,255,255,1)");
    await type(value, "12px");
    expect(shown()).toContain("Invalid color value format");
    expect(value.value).toBe("rgba(255,255,255,1)");
    expect(stored().customThemeColors).toEqual({ light: { "editor.background": "rgba(255,255,255,1)" }, dark: {} });
  });

  it("adds a language with starter rules and keeps its Monarch text when an edit breaks the JSON", async () => {
    await renderPanel(Editor);
    await click(button("Configure Language"));
    await click(button("Add Language"));
    const entry = screen.getByTestId("language-entry");
    await type(within(entry).getByRole("textbox", { name: "language id", hidden: true }), "javascript");
    expect(shown()).toContain("Cannot use the ID of a built-in language: javascript");
    await type(within(entry).getByRole("textbox", { name: "language id", hidden: true }), "my-lang");
    await type(within(entry).getByRole("textbox", { name: "extensions", hidden: true }), "dart, .x, mdx");
    const monarch = within(entry).getByRole("textbox", { name: "monarch", hidden: true }) as HTMLTextAreaElement;
    const before = monarch.value;
    await type(monarch, before + "}");
    expect(shown()).toContain("Invalid Monarch JSON");
    expect(monarch.value).toBe(before);
    const [language] = stored().customLanguages;
    expect(language).toMatchObject({ id: "my-lang", extensions: ["dart", "mdx"], monarch: before });
    expect(isValidMonarchSyntax(JSON.parse(language.monarch)).valid).toBe(true);
    expect(JSON.parse(language.config)).toEqual({ comments: { lineComment: "//" }, brackets: [["{", "}"], ["[", "]"], ["(", ")"]] });
  });
});
