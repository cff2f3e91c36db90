import { act, fireEvent, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import General from ".";
import { choose, closeOverlays, renderPanel, settle, shown } from "../../../../test/settings";

afterEach(closeOverlays);

const toggle = async (name: string) => {
  await act(async () => void fireEvent.click(screen.getByRole("switch", { name })));
  await settle();
};

describe("general panel", () => {
  it.each([
    ["enableShortcut", "set_enable_shortcut", { enable: false }],
    ["enableNeedTriggerKey", "set_enable_need_trigger_key", { enable: true }],
    ["enableSound", "set_enable_sound", { enable: false }],
    ["autostart", "set_autostart", { autostart: false }],
    ["minimize", "set_minimize", { minimize: true }],
  ])("the %s switch calls %s with %j, and only that", async (name, cmd, args) => {
    const panel = await renderPanel(General);
    panel.forget();
    await toggle(name);
    expect(panel.commands()).toEqual([[cmd, args]]);
  });

  it("shows the trigger keys only while a trigger key is needed, and sends the checked ones", async () => {
    const panel = await renderPanel(General, { config: { triggerKeys: ["spacebar", "tab"] } });
    expect(screen.queryByText("Spacebar")).toBeNull();
    await toggle("enableNeedTriggerKey");
    expect((screen.getByRole("checkbox", { name: "Spacebar" }) as HTMLInputElement).checked).toBe(true);
    panel.forget();
    await act(async () => void fireEvent.click(screen.getByRole("checkbox", { name: "Spacebar" })));
    await act(async () => void fireEvent.click(screen.getByRole("checkbox", { name: "Tab" })));
    await settle();
    expect(panel.argsOf("set_trigger_keys")).toEqual([{ keys: ["tab"] }, { keys: [] }]);
  });

  it("sends the match direction", async () => {
    const panel = await renderPanel(General);
    panel.forget();
    await act(async () => void fireEvent.click(screen.getByRole("radio", { name: "Left to Right" })));
    await settle();
    expect(panel.commands()).toEqual([["set_trigger_match_type", { matchType: "left" }]]);
  });

  it("sends the stored language once per page start, and a chosen one once", async () => {
    const panel = await renderPanel(General);
    expect(panel.argsOf("set_language")).toEqual([{ language: "en" }]);
    panel.forget();
    await choose("language", "Deutsch");
    expect(window.localStorage.getItem("mirabelquill-language")).toBe('"de"');
    expect(panel.commands()).toEqual([["set_language", { language: "de" }]]);
  });

  it("stores the snippet count display and the theme in local storage only", async () => {
    const panel = await renderPanel(General);
    panel.forget();
    await toggle("showSnippetCount");
    await act(async () => void fireEvent.click(screen.getByRole("radio", { name: "Dark" })));
    await settle();
    expect(window.localStorage.getItem("mirabelquill-show-snippet-count")).toBe("true");
    expect(window.localStorage.getItem("theme")).toBe('"dark"');
    expect(panel.commands()).toEqual([]);
  });

  it("shows loading until the record arrives, then the stored values, never defaults", async () => {
    let answer: (value: unknown) => void = () => undefined;
    const panel = await renderPanel(General, { config: { enableSound: false } }, {
      get_config: () => new Promise((resolve) => (answer = resolve)),
    });
    expect(screen.getByTestId("config-loading")).toBeTruthy();
    expect(screen.queryByRole("switch", { name: "enableSound" })).toBeNull();
    await act(async () => answer(structuredClone(panel.backend.state.config)));
    await settle();
    expect((screen.getByRole("switch", { name: "enableSound" }) as HTMLInputElement).checked).toBe(false);
  });

  it("shows a refused change's error and the stored value again", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    await renderPanel(General, {}, { set_enable_sound: () => { throw "Database error: disk full"; } });
    await toggle("enableSound");
    await settle();
    expect(shown()).toContain("Database error: disk full");
    expect((screen.getByRole("switch", { name: "enableSound" }) as HTMLInputElement).checked).toBe(true);
  });
});
