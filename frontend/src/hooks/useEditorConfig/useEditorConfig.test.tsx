import { act, render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { DEFAULT_EDITOR_CONFIG, EDITOR_CONFIG_KEY, useEditorConfig } from ".";

let api: ReturnType<typeof useEditorConfig>;
function Probe() {
  api = useEditorConfig();
  return null;
}
const stored = () => JSON.parse(window.localStorage.getItem(EDITOR_CONFIG_KEY)!);

describe("useEditorConfig", () => {
  it("starts from the defaults, merges changes and stores each at once", async () => {
    render(<Probe />);
    expect(api.config).toMatchObject({ fontSize: 14, lineHeight: 1.5, tabSize: 2, wordWrap: "on", showLineNumbers: true, showMinimap: false });
    expect(stored()).toEqual(DEFAULT_EDITOR_CONFIG);
    await act(async () => api.updateConfig({ fontSize: 18 }));
    await act(async () => api.updateConfig({ customExtToLanguage: { dart: "java" } }));
    expect(stored()).toEqual({ ...DEFAULT_EDITOR_CONFIG, fontSize: 18, customExtToLanguage: { dart: "java" } });
  });

  it("resets to the defaults, dropping mappings, colours and languages", async () => {
    window.localStorage.setItem(
      EDITOR_CONFIG_KEY,
      JSON.stringify({
        ...DEFAULT_EDITOR_CONFIG, tabSize: 8,
        customExtToLanguage: { dart: "java" },
        customThemeColors: { light: { "editor.background": "#fff" }, dark: {} },
        customLanguages: [{ id: "x", extensions: [], monarch: "{}", config: "" }],
      }),
    );
    render(<Probe />);
    expect(api.config.tabSize).toBe(8);
    await act(async () => api.resetConfig());
    expect(stored()).toEqual(DEFAULT_EDITOR_CONFIG);
    expect(api.config).toEqual(DEFAULT_EDITOR_CONFIG);
  });

  it("reads an older record's missing members, and a broken one, as defaults", () => {
    window.localStorage.setItem(EDITOR_CONFIG_KEY, JSON.stringify({ fontSize: 20 }));
    const view = render(<Probe />);
    expect(api.config).toEqual({ ...DEFAULT_EDITOR_CONFIG, fontSize: 20 });
    view.unmount();
    window.localStorage.setItem(EDITOR_CONFIG_KEY, "42");
    render(<Probe />);
    expect(api.config).toEqual(DEFAULT_EDITOR_CONFIG);
  });
});
