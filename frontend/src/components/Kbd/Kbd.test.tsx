import { render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { formatShortcut, Kbd } from ".";
import { isMacPlatform, platformKeys, resetPlatformCache, usePlatformKeys } from "../../hooks/usePlatformKeys";

afterEach(() => resetPlatformCache());

describe("formatShortcut", () => {
  it.each([
    ["meta+enter", "Ctrl+Enter", "⌘↵"],
    ["meta+shift+enter", "Ctrl+Shift+Enter", "⌘⇧↵"],
    ["Control + Alt + Delete", "Ctrl+Alt+Delete", "⌃⌥⌦"],
    ["cmd+option+esc", "Ctrl+Alt+Esc", "⌘⌥Esc"],
    ["shift+tab", "Shift+Tab", "⇧⇥"],
    ["up+down+left+right", "↑+↓+←+→", "↑↓←→"],
    ["return+backspace+space", "Enter+Backspace+Space", "↵⌫␣"],
    ["f5", "F5", "F5"],
    ["", "", ""],
  ])("%j shows %j elsewhere and %j on a Mac", (shortcut, other, mac) => {
    expect(formatShortcut(shortcut, { isMac: false })).toBe(other);
    expect(formatShortcut(shortcut, { isMac: true })).toBe(mac);
  });

  it("takes a list of keys and a separator", () => {
    expect(formatShortcut(["ctrl", "k"], { isMac: false, separator: " " })).toBe("Ctrl K");
  });
});

describe("Kbd", () => {
  it("shows the formatted keys, the list before the shortcut, and children unchanged", () => {
    vi.spyOn(navigator, "userAgent", "get").mockReturnValue("Mozilla/5.0 (X11; Linux x86_64)");
    const { container } = render(
      <>
        <Kbd shortcut="meta+shift+enter" />
        <Kbd shortcut="alt+x" keys={["esc"]} styled />
        <Kbd shortcut="meta+enter">press me</Kbd>
      </>,
    );
    expect([...container.children].map((e) => [e.tagName, e.textContent])).toEqual([
      ["SPAN", "Ctrl+Shift+Enter"],
      ["KBD", "Esc"],
      ["SPAN", "press me"],
    ]);
    expect(container.children[1].className).toBe("mq-kbd mq-kbd-styled");
  });
});

describe("platform keys", () => {
  it("reads the user agent once and keeps the answer", () => {
    const agent = vi.spyOn(navigator, "userAgent", "get").mockReturnValue("Mozilla/5.0 (Macintosh; Intel Mac OS X)");
    expect(isMacPlatform()).toBe(true);
    agent.mockReturnValue("Mozilla/5.0 (X11; Linux x86_64)");
    expect(isMacPlatform()).toBe(true);
    expect(formatShortcut("meta+enter")).toBe("⌘↵");
  });

  it("names the modifiers of each system", () => {
    expect(platformKeys(true)).toEqual({ isMac: true, isWindows: false, modKey: "⌘", shiftKey: "⇧", altKey: "⌥", ctrlKey: "⌃" });
    expect(platformKeys(false)).toEqual({ isMac: false, isWindows: true, modKey: "Ctrl", shiftKey: "Shift", altKey: "Alt", ctrlKey: "Ctrl" });
    vi.spyOn(navigator, "userAgent", "get").mockReturnValue("Mozilla/5.0 (X11; Linux x86_64)");
    let keys: ReturnType<typeof usePlatformKeys> | undefined;
    function Probe() {
      keys = usePlatformKeys();
      return null;
    }
    render(<Probe />);
    expect(keys?.modKey).toBe("Ctrl");
  });
});
