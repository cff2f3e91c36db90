import { act, render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { useSettingsHotkey } from ".";
import { installFakeBackend } from "../../../test/harness";

function Probe() {
  useSettingsHotkey();
  return null;
}

const press = (init: KeyboardEventInit) => {
  const event = new KeyboardEvent("keydown", { cancelable: true, ...init });
  window.dispatchEvent(event);
  return event;
};

const settle = () => act(async () => {});

describe("settings hotkey", () => {
  it("shows the settings window on exactly the hotkey, and not with Alt held as well", async () => {
    const { backend } = installFakeBackend({ config: { toggleSettingsHotkey: "Ctrl+Shift+S" } });
    render(<Probe />);
    await settle();

    const extra = press({ key: "S", ctrlKey: true, shiftKey: true, altKey: true });
    await settle();
    expect(extra.defaultPrevented).toBe(false);
    expect(backend.state.windowOps).toEqual([]);

    const exact = press({ key: "S", ctrlKey: true, shiftKey: true });
    await settle();
    expect(exact.defaultPrevented).toBe(true);
    expect(backend.state.windowOps.map((op) => op.command)).toEqual(["show", "set_focus"]);
  });

  it.each([["Ctrl+Shift"], [undefined]])("installs nothing for the hotkey text %j", async (hotkey) => {
    const { backend } = installFakeBackend({ config: { toggleSettingsHotkey: hotkey } });
    render(<Probe />);
    await settle();
    press({ key: "Shift", ctrlKey: true, shiftKey: true });
    await settle();
    expect(backend.state.windowOps).toEqual([]);
  });

  it("stops listening when unmounted", async () => {
    const { backend } = installFakeBackend({ config: { toggleSettingsHotkey: "Alt+K" } });
    const view = render(<Probe />);
    await settle();
    view.unmount();
    press({ key: "k", altKey: true });
    await settle();
    expect(backend.state.windowOps).toEqual([]);
  });
});
