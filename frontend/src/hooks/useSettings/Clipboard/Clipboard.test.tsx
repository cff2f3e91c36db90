import { act, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import Clipboard from ".";
import { defaultClipboardConfig } from "../../../../test/fake-table.mjs";
import { button, choose, click, closeOverlays, renderPanel, settle, shown } from "../../../../test/settings";

afterEach(closeOverlays);
beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

const numberField = (testId: string) => within(screen.getByTestId(testId)).getByRole("spinbutton");

describe("clipboard panel", () => {
  it.each([
    ["switch enabled", async () => click(screen.getByRole("switch", { name: "enabled" })), { enabled: false }],
    ["switch copyPlain", async () => click(screen.getByRole("switch", { name: "copyPlain" })), { copyPlain: true }],
    ["switch pastePlain", async () => click(screen.getByRole("switch", { name: "pastePlain" })), { pastePlain: true }],
    ["switch autoSort", async () => click(screen.getByRole("switch", { name: "autoSort" })), { autoSort: false }],
    ["paste mode", async () => choose("autoPaste", "Double click"), { autoPaste: "double" }],
    ["position remember", async () => choose("position", "Remember last position"), { position: "remember" }],
    ["maxSize", async () => {
      await act(async () => void fireEvent.change(numberField("maxSize"), { target: { value: "20" } }));
      await settle();
    }, { maxSize: 20 }],
    ["duration emptied", async () => {
      await act(async () => void fireEvent.change(numberField("duration"), { target: { value: "" } }));
      await settle();
    }, { duration: 0 }],
  ])("%s saves the whole record with that member", async (_name, act_, change) => {
    const panel = await renderPanel(Clipboard);
    panel.forget();
    await act_();
    expect(panel.commands()).toEqual([["set_clipboard_config", { config: { ...defaultClipboardConfig(), ...change } }]]);
    expect(panel.backend.state.clipboardConfig).toEqual({ ...defaultClipboardConfig(), ...change });
  });

  it("cleans up with the held limits and reports the count", async () => {
    const panel = await renderPanel(Clipboard, {}, { cleanup_clipboard_history: () => 3 });
    panel.forget();
    await click(button("Cleanup expired"));
    expect(panel.commands()).toEqual([["cleanup_clipboard_history", { maxCount: 500, maxDays: 30 }]]);
    expect(shown()).toContain("Cleaned 3 expired items");
  });

  it("deletes the history only after confirming, and reports the count read before", async () => {
    const panel = await renderPanel(Clipboard, { clipboardCount: 25 });
    panel.forget();
    await click(button("Clear All History"));
    await click(button("Cancel"));
    expect(panel.commands()).toEqual([]);
    await click(button("Clear All History"));
    await click(button("Confirm"));
    expect(panel.commands().map(([cmd]) => cmd)).toEqual(["get_clipboard_count", "clear_clipboard_history"]);
    expect(shown()).toContain("Cleared 25 items");
  });

  it("shows the last saved record again when a save fails", async () => {
    await renderPanel(Clipboard, {}, {
      set_clipboard_config: () => {
        throw "Database error: disk full";
      },
    });
    await click(screen.getByRole("switch", { name: "autoSort" }));
    expect(shown()).toContain("Failed to save config");
    expect((screen.getByRole("switch", { name: "autoSort" }) as HTMLInputElement).checked).toBe(true);
  });

  it("shows nothing but the failure when the record cannot be read", async () => {
    await renderPanel(Clipboard, {}, {
      get_clipboard_config: () => {
        throw "Database error: io";
      },
    });
    expect(screen.queryByRole("switch")).toBeNull();
    expect(shown()).toContain("Failed to load config");
  });
});
