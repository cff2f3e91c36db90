import { act, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import DataManage from ".";
import { button, click, closeOverlays, renderPanel, settle, shown, type PanelHarness } from "../../../../test/settings";

vi.mock("../../../utils/page", () => ({ reloadPage: vi.fn() }));
import { reloadPage } from "../../../utils/page";

afterEach(closeOverlays);
beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

type Records = PanelHarness["backend"]["state"]["records"];
const group = (key: string, superKey: string, children: string[], title = key) => ({
  key, superKey, title, isLeaf: false, children, description: "", prefix: "", expandIn: { type: "*", value: [] }, expandWhen: null, syncEnabled: true,
});
const snippet = (key: string, superKey: string, files: string[]) => ({
  key, superKey, description: key, files, createdat: "", updatedat: "", public: false, flag: 0,
});
const file = (key: string, superKey: string) => ({ key, superKey, filename: key, content: key, env: "plain", abbr: "", valid: 1 });
function seed(records: Records, list: { key: string }[]) {
  for (const record of list) records.set(record.key, record);
}

async function exported(panel: PanelHarness) {
  await click(button("Export JSON"));
  const [args] = panel.argsOf("save_file_dialog");
  return { args, doc: JSON.parse(String(args.content)) };
}

async function choose(content: string) {
  const input = screen.getByTestId("import-file") as HTMLInputElement;
  const chosen = new File([content], "backup.json", { type: "application/json" });
  await act(async () => void fireEvent.change(input, { target: { files: [chosen] } }));
  await settle(6);
}

describe("data export", () => {
  it("writes each group before its contents and before its parent's later siblings", async () => {
    const panel = await renderPanel(DataManage);
    const root = "group_root_id_local";
    seed(panel.backend.state.records, [
      group(root, "", ["group_id_a", "snippet_id_top", "group_id_b"], "Snippets"),
      group("group_id_a", root, ["group_id_a1", "snippet_id_a"]),
      group("group_id_a1", "group_id_a", ["snippet_id_deep"]),
      group("group_id_b", root, []),
      snippet("snippet_id_top", root, ["file_id_t1", "file_id_t2"]),
      snippet("snippet_id_a", "group_id_a", []),
      snippet("snippet_id_deep", "group_id_a1", ["file_id_d"]),
      file("file_id_t1", "snippet_id_top"),
      file("file_id_t2", "snippet_id_top"),
      file("file_id_d", "snippet_id_deep"),
    ]);
    const { args, doc } = await exported(panel);
    expect(Object.keys(doc)).toEqual(["version", "timestamp", "root_group", "groups", "snippets", "files"]);
    expect(doc.version).toBe("1.0");
    expect(doc.timestamp).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(doc.root_group.key).toBe(root);
    expect(doc.groups.map((g: { key: string }) => g.key)).toEqual(["group_id_a", "group_id_a1", "group_id_b"]);
    expect(doc.snippets.map((s: { key: string }) => s.key)).toEqual(["snippet_id_deep", "snippet_id_a", "snippet_id_top"]);
    expect(doc.files.map((f: { key: string }) => f.key)).toEqual(["file_id_d", "file_id_t1", "file_id_t2"]);
    expect(args).toMatchObject({ filterName: "JSON", extensions: ["json"] });
    expect(String(args.defaultName)).toMatch(/^mirabelquill-backup-\d{4}-\d\d-\d\d-\d{6}\.json$/);
    expect(String(args.content)).not.toContain("githubToken");
    expect(shown()).toContain("Export successful");
  });

  it("walks a cycle in stored children once instead of hanging", async () => {
    const panel = await renderPanel(DataManage);
    const root = "group_root_id_local";
    seed(panel.backend.state.records, [
      group(root, "", ["group_id_a"], "Snippets"),
      group("group_id_a", root, ["group_id_b"]),
      group("group_id_b", "group_id_a", ["group_id_a", root, "snippet_id_x"]),
      snippet("snippet_id_x", "group_id_b", []),
    ]);
    const { doc } = await exported(panel);
    expect(doc.groups.map((g: { key: string }) => g.key)).toEqual(["group_id_a", "group_id_b"]);
    expect(doc.snippets).toHaveLength(1);
  });

  it("exports an empty library as its root and empty lists", async () => {
    const panel = await renderPanel(DataManage);
    const { doc } = await exported(panel);
    expect([doc.root_group.title, doc.groups, doc.snippets, doc.files]).toEqual(["Snippets", [], [], []]);
  });
});

describe("data import", () => {
  it("shows the notice for a file of the own format and changes nothing", async () => {
    const panel = await renderPanel(DataManage);
    panel.forget();
    await choose(JSON.stringify({ version: "1.0", root_group: {}, groups: [], snippets: [], files: [] }));
    expect(shown()).toContain("Import Notice");
    expect(panel.commands()).toEqual([]);
  });

  it("refuses a file of neither format", async () => {
    await renderPanel(DataManage);
    await choose(JSON.stringify({ something: 1 }));
    expect(shown()).toContain("Error: Invalid backup file format");
  });

  it("imports the legacy snippets into this account's groups: two of three, and Personal for the untagged", async () => {
    const panel = await renderPanel(DataManage);
    const root = "group_root_id_local";
    // Another account's tree has a group titled "Work": it must not receive anything.
    seed(panel.backend.state.records, [
      group(root, "", [], "Snippets"),
      group("group_root_id_github", "", ["group_id_other"], "Snippets"),
      group("group_id_other", "group_root_id_github", [], "Work"),
    ]);
    const events: unknown[] = [];
    await panel.transport.listen("snippets-imported", (payload) => events.push(payload));
    const legacy = {
      collections: [
        { name: "group", docs: [{ values: ["Work"] }, { values: [] }] },
        {
          name: "snippets",
          docs: [
            { filename: "sig", content: "Best regards", tag: "Work", abbr: "sig" },
            { description: "no file" },
            { filename: "addr", content: "1 Main St", env: "plain", public: true },
          ],
        },
      ],
    };
    await choose(JSON.stringify(legacy));
    const records = panel.backend.state.records;
    const titled = (title: string) => [...records.values()].filter((r) => r.title === title && r.superKey === root);
    expect(titled("Work")).toHaveLength(1);
    expect(titled("Personal")).toHaveLength(1);
    expect(records.get("group_id_other")!.children).toEqual([]);
    expect(titled("Work")[0].children).toHaveLength(1);
    expect(titled("Personal")[0].children).toHaveLength(1);
    expect(panel.argsOf("create_snippet").map((a) => JSON.parse(String(a.rawSnippet)))).toEqual([
      { description: "", files: [{ filename: "sig", content: "Best regards", env: "plain", abbr: "sig" }], public: false },
      { description: "", files: [{ filename: "addr", content: "1 Main St", env: "plain", abbr: "" }], public: true },
    ]);
    expect(events).toEqual([{ success: 2, fail: 1, total: 3 }]);
    expect(shown()).toContain("Successfully imported 2 snippets, 1 failed, total 3.");
  });

  it("says so when a legacy file has no snippets", async () => {
    await renderPanel(DataManage);
    await choose(JSON.stringify({ collections: [{ name: "snippets", docs: [] }] }));
    expect(shown()).toContain("No snippets found in the legacy file.");
  });
});

describe("destructive actions", () => {
  it("clears the library only after confirming, then shows the welcome view and reloads", async () => {
    const panel = await renderPanel(DataManage);
    panel.forget();
    await click(button("Clear"));
    await click(button("Cancel"));
    expect(panel.commands()).toEqual([]);
    await click(button("Clear"));
    await click(button("Confirm"));
    expect(panel.commands()).toEqual([["delete_all_data", {}]]);
    expect(JSON.parse(window.localStorage.getItem("mq-layout")!)).toMatchObject({ welcome: true, snippet: false });
    expect(window.localStorage.getItem("currSnippet")).toBe("{}");
    expect(reloadPage).toHaveBeenCalledOnce();
    expect(shown()).toContain("Data cleared");
  });

  it("resets the application after confirming and restarts a second later", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const panel = await renderPanel(DataManage);
    panel.forget();
    await click(button("Reset"));
    await click(button("Confirm Reset"));
    expect(panel.commands()).toEqual([["reset_app", {}]]);
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(panel.backend.state.restarts).toBe(1);
    vi.useRealTimers();
  });
});
