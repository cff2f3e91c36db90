import { describe, expect, it, vi } from "vitest";
import type { CustomLanguage } from "../../hooks/useEditorConfig";
import { registerCustomLanguages, themeColors, THEME_COLORS } from "./languageSetup";

const MONARCH = JSON.stringify({ tokenizer: { root: [["x", "keyword"]] } });

function fakeLanguages() {
  return {
    getLanguages: () => [],
    register: vi.fn(),
    setMonarchTokensProvider: vi.fn(),
    setLanguageConfiguration: vi.fn(),
  };
}

describe("custom languages", () => {
  it.each([
    ["no id", { monarch: MONARCH }, [["error", "settings.editor.invalidLanguageId", { id: "empty" }]], false],
    ["a bad id", { id: "A b", monarch: MONARCH }, [["error", "settings.editor.invalidLanguageId", { id: "A b" }]], false],
    ["a built-in id", { id: "python", monarch: MONARCH }, [["warning", "settings.editor.cannotOverrideBuiltin", { id: "python" }]], false],
    ["broken JSON", { id: "toml", monarch: "{" }, [["error", "settings.editor.invalidMonarchSyntax"]], false],
    ["no tokenizer", { id: "toml", monarch: "{}" }, [["error", "settings.editor.invalidMonarchStructure"]], false],
    ["a broken config", { id: "toml", monarch: MONARCH, config: "{" }, [["warning", "settings.editor.invalidLanguageConfig"]], true],
    ["a bad config", { id: "toml", monarch: MONARCH, config: '{"brackets": 1}' }, [["warning", "settings.editor.invalidConfigStructure"]], true],
    ["a bad extension", { id: "toml", monarch: MONARCH, extensions: ["toml", "a.b"] }, [["warning", "settings.editor.invalidExtension", { id: "toml", ext: "a.b" }]], true],
    ["a good entry", { id: "toml", monarch: MONARCH, extensions: ["toml"], config: '{"comments": {}}' }, [], true],
  ] as const)("%s", (_, entry, expected, registers) => {
    const languages = fakeLanguages();
    const notices = registerCustomLanguages(languages, [entry as Partial<CustomLanguage>], new Set(), (k) => k);
    expect(notices.map((n) => [n.level, n.key])).toEqual(expected.map((e) => [e[0], e[1]]));
    for (const [i, e] of expected.entries()) if (e[2]) expect(notices[i].values).toMatchObject(e[2]);
    expect(languages.register).toHaveBeenCalledTimes(registers ? 1 : 0);
  });

  it("registers an id once per editor, with its extensions and its valid configuration", () => {
    const languages = fakeLanguages();
    const registered = new Set<string>();
    const entry = { id: "toml", monarch: MONARCH, extensions: ["toml", " ini "], config: '{"comments": {}}' };
    registerCustomLanguages(languages, [entry, entry], registered, (k) => k);
    expect(languages.register.mock.calls).toEqual([[{ id: "toml", extensions: [".toml", ".ini"] }]]);
    expect(languages.setLanguageConfiguration).toHaveBeenCalledWith("toml", { comments: {} });
  });

  it("tells a registration the editor refused", () => {
    const languages = fakeLanguages();
    languages.setMonarchTokensProvider.mockImplementation(() => {
      throw new Error("bad rule");
    });
    const notices = registerCustomLanguages(languages, [{ id: "toml", monarch: MONARCH }], new Set(), (k) => k);
    expect(notices).toEqual([{ level: "error", key: "settings.editor.languageRegistrationFailed", values: { id: "toml", error: "bad rule" } }]);
  });
});

describe("theme colours", () => {
  it("lays valid custom colours over the first eight and names the invalid keys", () => {
    const { colors, invalid } = themeColors("dark", {
      "editor.background": "#000",
      "editorGutter.background": "#111111",
      "scrollbarSlider.background": "#222222",
      "bad key": "#fff",
      "editor.foreground": "not a colour!",
    });
    expect(colors["editor.background"]).toBe("#000");
    expect(colors["editorGutter.background"]).toBe("#111111");
    expect(colors["scrollbarSlider.background"]).toBe(THEME_COLORS.dark["scrollbarSlider.background"]);
    expect(invalid).toEqual(["bad key", "editor.foreground"]);
  });
});
