import { act, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import Keyboard, { defaultHotkey, RESET_ORDER } from ".";
import { closeOverlays, renderPanel, settle, shown } from "../../../../test/settings";

afterEach(closeOverlays);

const field = (member: string) => within(screen.getByTestId(`hotkey-${member}`)).getByRole("textbox") as HTMLInputElement;

async function press(input: HTMLElement, ...keys: [string, string][]) {
  await act(async () => void fireEvent.focus(input));
  for (const [key, code] of keys) await act(async () => void fireEvent.keyDown(input, { key, code }));
  for (const [key, code] of [...keys].reverse()) await act(async () => void fireEvent.keyUp(input, { key, code }));
  await settle();
}
const CTRL: [string, string] = ["Control", "ControlLeft"];
const SHIFT: [string, string] = ["Shift", "ShiftLeft"];
const ALT: [string, string] = ["Alt", "AltLeft"];
const K: [string, string] = ["K", "KeyK"];

describe("hotkey panel", () => {
  it("shows the stored texts as they are stored", async () => {
    await renderPanel(Keyboard, { config: { toggleMainWindowHotkey: "alt+shift+h", toggleAppHotkey: "" } });
    expect(field("toggleMainWindowHotkey").value).toBe("alt+shift+h");
    expect(field("toggleAppHotkey").value).toBe("");
    expect(field("toggleSearchHotkey").value).toBe("Alt+Shift+F");
  });

  it("saves Ctrl, Shift, K once, as ⌃+⇧+K, over a record read afresh", async () => {
    const panel = await renderPanel(Keyboard);
    // Changed elsewhere after the panel read the record: must survive the save.
    panel.backend.state.config.githubToken = "ghp_new";
    panel.forget();
    await press(field("toggleSearchHotkey"), CTRL, SHIFT, K);
    expect(panel.commands().map(([cmd]) => cmd)).toEqual(["get_config", "set_config", "set_toggle_search_hotkey"]);
    expect(panel.argsOf("set_toggle_search_hotkey")).toEqual([{ hotkey: "⌃+⇧+K" }]);
    expect(panel.backend.state.config).toMatchObject({ toggleSearchHotkey: "⌃+⇧+K", githubToken: "ghp_new" });
    expect(field("toggleSearchHotkey").value).toBe("⌃+⇧+K");
  });

  it("saves nothing for modifiers alone, and leaving the field shows the stored text again", async () => {
    const panel = await renderPanel(Keyboard);
    panel.forget();
    const input = field("toggleSearchHotkey");
    await act(async () => void fireEvent.focus(input));
    await act(async () => void fireEvent.keyDown(input, { key: "Alt", code: "AltLeft" }));
    await act(async () => void fireEvent.keyDown(input, { key: "Shift", code: "ShiftLeft" }));
    expect(input.value).toBe("⌥+⇧");
    await act(async () => void fireEvent.blur(input));
    await settle();
    expect(panel.commands()).toEqual([]);
    expect(input.value).toBe("Alt+Shift+F");
    await press(input, ALT);
    expect(panel.commands()).toEqual([]);
  });

  it("shows a failed registration and registers the previous chord again", async () => {
    vi.spyOn(console, "info").mockImplementation(() => undefined);
    const panel = await renderPanel(Keyboard, {}, {
      set_toggle_search_hotkey: ({ hotkey }) => {
        if (hotkey !== "Alt+Shift+F") throw "Failed to register hotkey: Ctrl+Shift+K is taken";
        return null;
      },
    });
    panel.forget();
    await press(field("toggleSearchHotkey"), CTRL, SHIFT, K);
    expect(shown()).toContain("Failed to register hotkey: Ctrl+Shift+K is taken");
    expect(panel.argsOf("set_toggle_search_hotkey")).toEqual([{ hotkey: "⌃+⇧+K" }, { hotkey: "Alt+Shift+F" }]);
    expect(panel.backend.state.config.toggleSearchHotkey).toBe("Alt+Shift+F");
    expect(field("toggleSearchHotkey").value).toBe("Alt+Shift+F");
  });

  it("clearing a field stores and registers an empty text", async () => {
    const panel = await renderPanel(Keyboard);
    panel.forget();
    const wrapper = screen.getByTestId("hotkey-toggleClipboardHotkey");
    await act(async () => void fireEvent.mouseEnter(wrapper.querySelector(".semi-input-wrapper")!));
    await act(async () => void fireEvent.mouseDown(wrapper.querySelector(".semi-input-clearbtn")!));
    await settle();
    expect(panel.argsOf("set_toggle_clipboard_hotkey")).toEqual([{ hotkey: "" }]);
    expect(panel.backend.state.config.toggleClipboardHotkey).toBe("");
  });

  it("resets every hotkey in order, one save at a time, and shows the defaults", async () => {
    const panel = await renderPanel(Keyboard, { config: { captureHotkey: "Ctrl+P" } });
    panel.forget();
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Reset to Default" })));
    await settle(12);
    expect(panel.backend.state.registrations.map((r) => r.member)).toEqual(RESET_ORDER);
    expect(panel.commands().filter(([cmd]) => cmd !== "get_config").map(([cmd]) => cmd).slice(0, 4)).toEqual([
      "set_config", "set_toggle_main_window_hotkey", "set_config", "set_toggle_app_hotkey",
    ]);
    expect(panel.backend.state.config.captureHotkey).toBe("Alt+Shift+S");
    expect(field("captureHotkey").value).toBe("Alt+Shift+S");
  });

  it.each([
    ["toggleMainWindowHotkey", false, "Alt+Shift+H"],
    ["captureHotkey", false, "Alt+Shift+S"],
    ["toggleMainWindowHotkey", true, "⌘+⇧+H"],
    ["reexpandLastHotkey", true, "⌘+⇧+R"],
    ["captureHotkey", true, "⌘+⇧+5"],
  ] as const)("the default of %s (Mac %s) is %s", (member, mac, text) => {
    expect(defaultHotkey(member, mac)).toBe(text);
  });
});
