// The main window's library state over the fake back end: the tree and its
// default group, new and template groups, the group search, relabelling,
// the hotkey events, the automatic-sync relay and the salvaged-store notice.

import type { ReactElement } from "react";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Notification, Toast } from "@douyinfe/semi-ui";
import { advance, renderHome } from "../../../test/home";
import { subscribe } from "../../bus";
import { initBuildIn } from "./buildIn";
import { send } from "./messages";

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "info").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});
afterEach(() => vi.useRealTimers());

const treeLabels = () => screen.queryAllByRole("treeitem").map((row) => row.textContent);
const symbols = () => initBuildIn("en").find((c) => c.key === "symbol")!;

describe("the group tree", () => {
  it("makes one default group for an empty library, also when two loads find it empty at once", async () => {
    const page = await renderHome();
    expect(treeLabels()).toEqual(["Personal"]);
    // Empty again, with a slow back end: the second load starts while the first still creates.
    page.groupByKey(page.rootKey())!.children = [];
    const create = page.table.create_group;
    page.table.create_group = (args, ctx) => new Promise((resolve) => setTimeout(() => resolve(create(args, ctx)), 500));
    act(() => send("refreshGroup"));
    await advance(300);
    act(() => send("refreshGroup"));
    await advance(2000);
    expect(page.calls("create_group")).toHaveLength(2);
    expect(page.groupByKey(page.rootKey())!.children).toHaveLength(1);
    expect(treeLabels()).toEqual(["Personal"]);
  });

  it("creates a new group inside the selected one, then selects it", async () => {
    const page = await renderHome();
    fireEvent.click(screen.getByText("Personal"));
    await advance();
    fireEvent.click(screen.getByTestId("create-menu"));
    await advance(300);
    fireEvent.click(screen.getByTestId("new-group"));
    await advance();
    const personal = page.group("Personal")!;
    const untitled = page.group("Untitled")!;
    expect(untitled.superKey).toBe(personal.key);
    expect(personal.children).toEqual([untitled.key]);
    expect(JSON.parse(window.localStorage.getItem("mirabelquill-selected-group-keys")!)).toEqual([untitled.key]);
    // Its parent opens so that the new group shows.
    expect(treeLabels()).toEqual(["Personal", "Untitled"]);
  });

  it("adds the symbol template as a group of 26 plain snippets in menu order", async () => {
    const page = await renderHome();
    act(() => send("createGroupByBuildIn", symbols()));
    await advance();
    const group = page.group("✨ Symbols")!;
    const snippets = group.children.map((k) => page.snippet(k)!);
    expect(snippets.map((s) => s.description)).toEqual(symbols().list.map((e) => e.filename));
    const files = snippets.map((s) => page.file(s.files[0])!);
    expect(files.every((f) => f.env === "plain")).toBe(true);
    expect(files.map((f) => f.content).join("")).toBe("→←↑↓↔⇒✓✗☑☐≈≠≤≥±×÷∞…—•℃℉™®©");
    expect(screen.getByTestId("snippet-group-title").textContent).toBe("✨ Symbols");
  });

  it("tells a template that stops half way, and shows the group with what was made", async () => {
    const page = await renderHome();
    const error = vi.spyOn(Toast, "error");
    let made = 0;
    page.table.create_snippet = (args, ctx) => {
      if (++made === 3) throw "disk full";
      return page.backend.table.create_snippet(args, ctx);
    };
    act(() => send("createGroupByBuildIn", symbols()));
    await advance();
    expect(error).toHaveBeenCalledWith("disk full");
    const group = page.group("✨ Symbols")!;
    expect(group.children).toHaveLength(2);
    expect(treeLabels()).toContain("✨ Symbols");
    expect(JSON.parse(window.localStorage.getItem("mirabelquill-selected-group-keys")!)).toEqual([group.key]);
  });

  it("searches only the current account's groups, by title or description in any case", async () => {
    const page = await renderHome();
    const { table } = page;
    const root = page.rootKey();
    const work = table.create_group({ title: "Work notes", superKey: root }, {} as never) as { key: string };
    table.create_group({ title: "Nested work", superKey: work.key }, {} as never);
    const other = table.create_group({ title: "Home", superKey: root }, {} as never) as { key: string };
    table.update_group_description({ key: other.key, description: "not WORK related" }, {} as never);
    table.set_account_type({ accountType: "github" }, {} as never);
    table.create_group({ title: "Work on github", superKey: "group_root_id_github" }, {} as never);
    table.set_account_type({ accountType: "local" }, {} as never);
    table.update_group_title({ key: "group_root_id_github", title: "work root" }, {} as never);

    fireEvent.change(screen.getByTestId("group-search"), { target: { value: "work" } });
    await advance();
    expect(treeLabels()).toEqual(["Work notes", "Nested work", "Home"]);
    fireEvent.change(screen.getByTestId("group-search"), { target: { value: "nothing like it" } });
    await advance();
    expect(treeLabels()).toEqual([]);
  });

  it("relabels a group by its key, else at its tree position, and leaves the tree alone when neither finds it", async () => {
    const page = await renderHome();
    const personal = page.group("Personal")!;
    const child = page.table.create_group({ title: "Child", superKey: personal.key }, {} as never) as { key: string };
    act(() => send("refreshGroup"));
    await advance();
    fireEvent.click(screen.getByRole("button", { name: "expand" }));
    act(() => send("updateGroupTitleByPaths", { group: { paths: ["0", "children", "0"], label: "Renamed" } }));
    act(() => send("updateGroupTitleByPaths", { group: { paths: ["0", "children", "5"], label: "Nowhere" } }));
    expect(treeLabels()).toEqual(["Personal", "Renamed"]);
    // A group opened from the snippet list carries no position: its key finds it.
    act(() => send("updateGroupTitleByPaths", { group: { key: child.key, paths: [], label: "By key" } }));
    expect(treeLabels()).toEqual(["Personal", "By key"]);
  });
});

describe("hotkey events", () => {
  const messages = (type: string) => {
    const seen = vi.fn();
    const stop = subscribe((m) => m.type === type, seen);
    return { seen, stop };
  };

  it("lets one create-snippet through per 300 ms", async () => {
    const page = await renderHome();
    const { seen, stop } = messages("createSnippet");
    page.hub.deliver("create-snippet", null);
    await advance(200);
    page.hub.deliver("create-snippet", null);
    await advance(1000);
    expect(seen).toHaveBeenCalledTimes(1);
    page.hub.deliver("create-snippet", null);
    await advance(400);
    page.hub.deliver("create-snippet", null);
    await advance(10);
    expect(seen).toHaveBeenCalledTimes(3);
    stop();
  });

  it("warns when there is no group to create a snippet in, and creates nothing", async () => {
    const page = await renderHome();
    const warning = vi.spyOn(Toast, "warning");
    page.hub.deliver("create-snippet", null);
    await advance();
    expect(warning).toHaveBeenCalledWith("No group selected");
    expect(page.calls("create_snippet")).toEqual([]);
  });

  it("creates in the stored current group without leaving the welcome page", async () => {
    // The first group the fake makes is "group_id_fake-1": the default group.
    const page = await renderHome({}, { currGroup: { key: "group_id_fake-1", title: "Personal" } });
    expect(page.group("Personal")!.key).toBe("group_id_fake-1");
    page.hub.deliver("create-snippet", null);
    await advance();
    expect(page.group("Personal")!.children).toHaveLength(1);
    expect(screen.getByTestId("welcome-page")).toBeTruthy();
  });

  it("makes a snippet of the clipboard text, and warns of an empty clipboard", async () => {
    const page = await renderHome();
    fireEvent.click(screen.getByText("Personal"));
    await advance();
    const warning = vi.spyOn(Toast, "warning");
    const success = vi.spyOn(Toast, "success");
    page.backend.state.clipboard = { text: "" };
    page.hub.deliver("create-from-clipboard", null);
    await advance();
    expect(warning).toHaveBeenCalledWith("Clipboard is empty");
    page.backend.state.clipboard = { text: "from the clipboard" };
    page.hub.deliver("create-from-clipboard", null);
    await advance();
    const [key] = page.group("Personal")!.children;
    const file = page.file(page.snippet(key)!.files[0])!;
    expect(file.content).toBe("from the clipboard");
    expect(success).toHaveBeenCalledWith("Created successfully");
  });

  it("opens the last expanded snippet in its own group, on the file of the expansion", async () => {
    const page = await renderHome();
    const { table } = page;
    const other = table.create_group({ title: "Other", superKey: page.rootKey() }, {} as never) as { key: string };
    const snippet = table.create_snippet(
      { rawSnippet: JSON.stringify({ description: "sig", files: [{ filename: "a" }, { filename: "b" }] }), groupId: other.key },
      {} as never,
    ) as { key: string; files: string[] };
    fireEvent.click(screen.getByText("Personal"));
    await advance();
    const shown = messages("getSnippet");
    page.hub.deliver("edit-snippet", { snippetKey: snippet.key, fileKey: snippet.files[1] });
    await advance();
    expect(screen.getByTestId("snippet-group-title").textContent).toBe("Other");
    expect(JSON.parse(window.localStorage.getItem("currSnippet")!).key).toBe(snippet.key);
    expect(shown.seen.mock.calls.at(-1)![0].payload).toMatchObject({ snippet: { key: snippet.key }, fileKey: snippet.files[1] });
    shown.stop();
  });

  it("warns and sends nothing for an edit-snippet event without a snippet", async () => {
    const page = await renderHome();
    const warning = vi.spyOn(Toast, "warning");
    const { seen, stop } = messages("editSnippet");
    page.hub.deliver("edit-snippet", { snippetKey: "", fileKey: "" });
    await advance();
    expect(warning).toHaveBeenCalledWith("No last expanded snippet");
    expect(seen).not.toHaveBeenCalled();
    stop();
  });
});

describe("window events", () => {
  it("passes a finished automatic sync on as sync-completed, which reloads the tree", async () => {
    const page = await renderHome();
    const relayed = vi.fn();
    await page.transport.listen("sync-completed", relayed);
    page.table.create_group({ title: "Pulled", superKey: page.rootKey() }, {} as never);
    page.hub.deliver("auto-sync-completed", { success: true, action: "push" });
    await advance();
    expect(relayed).toHaveBeenCalledWith({ success: true, action: "push" });
    expect(treeLabels()).toEqual(["Personal", "Pulled"]);
  });

  it("tells once of a salvaged store: at load, and when the back end announces one later", async () => {
    const warning = vi.spyOn(Notification, "warning");
    // The damaged copy's path comes from disk: shown as text, never as markup.
    const damagedPath = "/home/u/<b>data</b>/db.damaged-20261217-090507";
    const page = await renderHome({ storeNotice: { kind: "salvaged", damagedPath, keysKept: 1234, lossless: false, summary: "kept 1234 keys" } });
    expect(warning).toHaveBeenCalledTimes(1);
    const shown = warning.mock.calls[0][0] as { title: string; content: string; duration: number };
    expect(shown.title).toBe("Your data was repaired");
    expect(shown.content).toBe(
      `The data folder was damaged. 1234 entries were recovered into a fresh one; the damaged copy is kept at ${damagedPath}. Some damaged records were skipped, so a few entries may be missing or older than before.`,
    );
    expect(shown.duration).toBe(0);
    expect(document.body.innerHTML).not.toContain("<b>data</b>");

    page.hub.deliver("store-salvaged", null);
    await advance();
    expect(warning).toHaveBeenCalledTimes(1);

    page.backend.state.storeNotice = { kind: "salvaged", damagedPath: "/d/db.damaged-2", keysKept: 5, lossless: true, summary: "" };
    page.hub.deliver("store-salvaged", null);
    await advance();
    expect(warning).toHaveBeenCalledTimes(2);
    expect((warning.mock.calls[1][0] as { content: string }).content).toBe(
      "The data folder was damaged. 5 entries were recovered into a fresh one; the damaged copy is kept at /d/db.damaged-2.",
    );
    expect(page.calls("take_store_notice")).toHaveLength(3);
  });

  it("tells of damage met while running, offers the restart that repairs it, and says when no repair follows", async () => {
    const warning = vi.spyOn(Notification, "warning");
    const error = vi.spyOn(Notification, "error");
    const page = await renderHome();
    page.backend.state.storeNotice = {
      kind: "repair-at-next-start",
      damagedPath: "/d/db",
      keysKept: 0,
      lossless: false,
      summary: "Corruption",
    };
    page.hub.deliver("store-salvaged", null);
    await advance();
    expect(warning).toHaveBeenCalledTimes(1);
    const shown = warning.mock.calls[0][0] as { title: string; content: ReactElement; duration: number };
    expect(shown.title).toBe("Some of your data cannot be read");
    expect(shown.duration).toBe(0);
    const notice = within(render(shown.content).container);
    expect(notice.getByText(/MirabelQuill repairs it at the next start/)).toBeTruthy();
    fireEvent.click(notice.getByRole("button", { name: "Restart and repair now" }));
    await advance();
    expect(page.backend.state.restarts).toBe(1);

    page.backend.state.storeNotice = {
      kind: "damaged",
      damagedPath: "/d/db",
      keysKept: 0,
      lossless: false,
      summary: "Corruption; noting it for the next start failed: disk full",
    };
    page.hub.deliver("store-salvaged", null);
    await advance();
    expect(error).toHaveBeenCalledTimes(1);
    expect((error.mock.calls[0][0] as { content: string }).content).toBe(
      "Part of the data folder is damaged, and the repair could not be prepared: Corruption; noting it for the next start failed: disk full",
    );
  });

  it("shows the other account's library after the account type changed", async () => {
    const page = await renderHome();
    page.table.set_account_type({ accountType: "github" }, {} as never);
    page.table.create_group({ title: "Gists", superKey: "group_root_id_github" }, {} as never);
    page.hub.deliver("account-type-changed", "github");
    await advance();
    expect(treeLabels()).toEqual(["Gists"]);
  });
});
