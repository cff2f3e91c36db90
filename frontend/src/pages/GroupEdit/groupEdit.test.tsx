// The group settings: the debounced writes, what a failed write leaves, the
// group a pending write goes to, and the application picker's entries.

import { act, fireEvent, renderHook, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Toast } from "@douyinfe/semi-ui";
import { advance, installLibraryBackend, renderHome } from "../../../test/home";
import { send } from "../home/messages";
import { iconAddress, toAppOptions } from "./appEntries";
import { FIELD_DEBOUNCE_MS, useGroupEdit } from "./useGroupEdit";

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "info").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => vi.useRealTimers());

const asset = (path: string) => `asset://localhost/${encodeURIComponent(path)}`;

describe("application entries", () => {
  it.each([
    ["a data address as it is", "data:image/png;base64,AAAA", "data:image/png;base64,AAAA"],
    ["an absolute path through the asset protocol", "/usr/share/icons/a b.png", "asset://localhost/%2Fusr%2Fshare%2Ficons%2Fa%20b.png"],
    ["a relative path likewise", "icons/a.png", "asset://localhost/icons%2Fa.png"],
    ["no icon as none", "", undefined],
  ])("takes %s", (_name, imageData, expected) => {
    expect(iconAddress(imageData, asset)).toBe(expected);
  });

  it("leaves out applications without an icon and keys the rest uniquely", () => {
    const options = toAppOptions(
      [
        { name: "Editor", path: "/usr/bin/ed", icon: { image_data: "/icons/ed.png" } },
        { name: "Bare", path: "/usr/bin/bare" },
        { name: "Null", path: "/usr/bin/null", icon: null },
        { name: "Editor", path: "/usr/bin/ed", icon: { image_data: "data:image/png;base64,AA" } },
      ],
      asset,
    );
    expect(options.map((o) => [o.label, o.value])).toEqual([
      ["Editor", "/usr/bin/ed"],
      ["Editor", "/usr/bin/ed"],
    ]);
    expect(new Set(options.map((o) => o.key)).size).toBe(2);
  });
});

const SETTINGS_LAYOUT = { group: true, groupEditor: true, snippet: false, snippetEditor: false, welcome: false };

async function openSettings() {
  const page = await renderHome({}, { "mq-layout": SETTINGS_LAYOUT });
  const personal = page.group("Personal")!;
  act(() => send("getGroup", { group: { key: personal.key, paths: ["0"] } }));
  await advance();
  return { ...page, personal };
}
const field = (name: string) => document.querySelector(`[data-field="${name}"]`) as HTMLInputElement;
const type = (name: string, value: string) => fireEvent.change(field(name), { target: { value } });

describe("the settings form", () => {
  it("writes the name once, trimmed, 388 ms after the last of ten quick keys, and relabels the tree", async () => {
    const page = await openSettings();
    const text = "  Holiday ";
    for (let i = 1; i <= text.length; i++) {
      type("title", text.slice(0, i));
      await advance(50);
    }
    expect(page.calls("update_group_title")).toEqual([]);
    await advance(FIELD_DEBOUNCE_MS - 50 - 1);
    expect(page.calls("update_group_title")).toEqual([]);
    await advance(1);
    expect(page.calls("update_group_title").map((c) => c.args)).toEqual([{ key: page.personal.key, title: "Holiday" }]);
    expect(screen.getAllByRole("treeitem").map((r) => r.textContent)).toEqual(["Holiday"]);
  });

  it.each([
    ["title", "update_group_title"],
    ["description", "update_group_description"],
    ["prefix", "update_group_prefix"],
  ])("keeps a %s whose write failed as typed, marked unsaved, until a write succeeds", async (name, command) => {
    const page = await openSettings();
    const error = vi.spyOn(Toast, "error");
    page.fail(command, "Database error: disk full");
    type(name, "first try");
    await advance();
    expect(error).toHaveBeenCalledWith("Database error: disk full");
    expect(field(name).value).toBe("first try");
    expect(document.querySelector('[data-unsaved="true"]')).not.toBeNull();
    page.restore(command);
    type(name, "second try");
    await advance();
    expect(field(name).value).toBe("second try");
    expect(document.querySelector('[data-unsaved="true"]')).toBeNull();
    expect((page.groupByKey(page.personal.key) as unknown as Record<string, string>)[name]).toBe("second try");
  });

  it("sends a pending write to the group it was typed for when another group opens", async () => {
    const page = await openSettings();
    const other = page.table.create_group({ title: "Other", superKey: page.rootKey() }, {} as never) as { key: string };
    type("prefix", ";;");
    await advance(100);
    act(() => send("getGroup", { group: { key: other.key, paths: ["1"] } }));
    await advance();
    expect(page.calls("update_group_prefix").map((c) => c.args)).toEqual([{ key: page.personal.key, prefix: ";;" }]);
    expect(field("prefix").value).toBe("");
    expect(page.groupByKey(other.key)!.prefix).toBe("");
  });
});

describe("useGroupEdit", () => {
  function start(group: Record<string, unknown>) {
    window.localStorage.setItem("currGroup", JSON.stringify(group));
    return renderHook(() => useGroupEdit());
  }

  it("keeps the stored application list when the type changes, and writes the switch at once", async () => {
    const lib = installLibraryBackend();
    const key = (lib.table.create_group({ title: "G", superKey: lib.rootKey() }, {} as never) as { key: string }).key;
    const { result } = start({ key, expandIn: { type: "@", value: ["/usr/bin/xterm"] }, syncEnabled: true });
    act(() => result.current.changeType("*"));
    await advance(FIELD_DEBOUNCE_MS);
    expect(lib.groupByKey(key)!.expandIn).toEqual({ type: "*", value: ["/usr/bin/xterm"] });
    act(() => result.current.changeType("@"));
    await advance(FIELD_DEBOUNCE_MS);
    expect(result.current.form.expandIn).toEqual({ type: "@", value: ["/usr/bin/xterm"] });
    act(() => result.current.changeSync(false));
    await advance(0);
    expect(lib.calls("update_group_sync_enabled").map((c) => c.args)).toEqual([{ key, syncEnabled: false }]);
    expect(result.current.form.syncEnabled).toBe(false);
  });

  it("marks a failed application list unsaved and loads the applications once", async () => {
    const lib = installLibraryBackend({ library: { apps: [{ name: "Term", path: "/usr/bin/xterm", icon: { image_data: "/t.png" } }] } });
    const key = (lib.table.create_group({ title: "G", superKey: lib.rootKey() }, {} as never) as { key: string }).key;
    const { result } = start({ key, expandIn: { type: "-", value: [] } });
    await advance(0);
    expect(result.current.apps.map((a) => a.value)).toEqual(["/usr/bin/xterm"]);
    lib.fail("update_group_expand_in", "refused");
    act(() => result.current.changeApps(["/usr/bin/xterm"]));
    await advance(FIELD_DEBOUNCE_MS);
    expect(result.current.unsaved.has("expandIn")).toBe(true);
    expect(result.current.form.expandIn).toEqual({ type: "-", value: ["/usr/bin/xterm"] });
    act(() => result.current.changeType("@"));
    await advance(FIELD_DEBOUNCE_MS);
    expect(lib.calls("get_app_list")).toHaveLength(1);
  });
});
