// The snippet list: its order, its tags, how a list is fetched, overtaken
// loads, deleting, creating and keeping entries fresh.

import { act, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Toast } from "@douyinfe/semi-ui";
import { advance, renderHome } from "../../../test/home";
import { send } from "../home/messages";
import { tagText } from ".";
import { sortEntries, type SnippetEntry } from "./sortSnippets";

const entry = (key: string, filename: string | undefined, createdat = "", updatedat = ""): SnippetEntry => ({
  key,
  superKey: "g",
  description: "",
  files: [],
  createdat,
  updatedat,
  public: false,
  flag: 0,
  ...(filename !== undefined ? { firstFile: { key: `f${key}`, superKey: key, filename, env: "plain", abbr: "", valid: 1 } } : {}),
});

describe("the list's order", () => {
  const list = [
    entry("1", "beta", "2024-01-02T00:00:00Z", "2024-03-01T00:00:00Z"),
    entry("2", undefined, "2024-01-03T00:00:00Z", "2024-02-01T00:00:00Z"),
    entry("3", "Alpha", "2024-01-01T00:00:00Z", "2024-04-01T00:00:00Z"),
    entry("4", "beta", "2024-01-02T00:00:00Z", "2024-03-01T00:00:00Z"),
  ];
  it.each([
    ["filename", "asc", ["2", "3", "1", "4"]],
    ["filename", "desc", ["1", "4", "3", "2"]],
    ["createdat", "asc", ["3", "1", "4", "2"]],
    ["updatedat", "desc", ["3", "1", "4", "2"]],
  ] as const)("by %s %s, ties in load order", (field, order, keys) => {
    expect(sortEntries(list, { field, order }).map((e) => e.key)).toEqual(keys);
  });
});

describe("the abbreviation tag", () => {
  it.each([
    [";;", "hello", ";;hello", ";;hello"],
    ["", "twelve-chars", "twelve-chars", "twelve-chars"],
    [";;", "abbreviation1", ";;abbreviation1", ";;abbreviati..."],
    ["", "日本語の略語です長い略語です", "日本語の略語です長い略語です", "日本語の略語です長い略語..."],
  ])("prefix %j and %j show %j", (prefix, abbr, full, shown) => {
    expect(tagText(prefix, abbr)).toEqual({ full, shown });
  });
});

describe("the list", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(console, "info").mockImplementation(() => undefined);
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
  });
  afterEach(() => vi.useRealTimers());

  type Page = Awaited<ReturnType<typeof renderHome>>;
  function addSnippet(page: Page, group: string, name: string, abbr = "") {
    const raw = JSON.stringify({ description: "", files: [{ filename: name, content: name, abbr }] });
    return (page.table.create_snippet({ rawSnippet: raw, groupId: group }, {} as never) as { key: string }).key;
  }
  const titles = () => [...document.querySelectorAll("[data-title]")].map((e) => e.textContent);
  async function openPersonal() {
    fireEvent.click(screen.getAllByRole("treeitem").find((r) => r.textContent === "Personal")!);
    await advance();
  }

  it("fetches the first files of a list in one call", async () => {
    const page = await renderHome();
    const personal = page.group("Personal")!.key;
    for (const name of ["a.txt", "b.txt", "c.txt"]) addSnippet(page, personal, name, name[0]);
    page.table.update_group_prefix({ key: personal, prefix: ";;" }, {} as never);
    await openPersonal();
    expect(titles()).toEqual(["c.txt", "b.txt", "a.txt"]);
    expect([...document.querySelectorAll("[data-tag]")].map((e) => e.textContent)).toEqual([";;c", ";;b", ";;a"]);
    expect(page.calls("get_files_by_snippet")).toHaveLength(1);
    expect(page.calls("get_file")).toHaveLength(0);
  });

  it("drops a load that a newer one overtook", async () => {
    const page = await renderHome({}, { "mq-layout": { group: true, groupEditor: false, snippet: true, snippetEditor: true, welcome: false } });
    const personal = page.group("Personal")!.key;
    const other = (page.table.create_group({ title: "Other", superKey: page.rootKey() }, {} as never) as { key: string }).key;
    addSnippet(page, personal, "slow.txt");
    addSnippet(page, other, "fast.txt");
    const getGroup = page.table.get_group;
    page.table.get_group = (args, ctx) =>
      args.key === personal ? new Promise((resolve) => setTimeout(() => resolve(getGroup(args, ctx)), 500)) : getGroup(args, ctx);
    act(() => send("getSnippetList", { group: { key: personal } }));
    act(() => send("getSnippetList", { group: { key: other } }));
    await advance();
    expect(titles()).toEqual(["fast.txt"]);
    expect(JSON.parse(window.localStorage.getItem("currGroup")!).key).toBe(other);
  });

  it("opens the first remaining snippet after a delete, and empties the editor after the last", async () => {
    const page = await renderHome();
    const personal = page.group("Personal")!.key;
    const a = addSnippet(page, personal, "a.txt");
    const b = addSnippet(page, personal, "b.txt");
    await openPersonal();
    act(() => send("deleteSnippet", { snippetId: b }));
    await advance();
    expect(JSON.parse(window.localStorage.getItem("currSnippet")!).key).toBe(a);
    act(() => send("deleteSnippet", { snippetId: a }));
    await advance();
    expect(JSON.parse(window.localStorage.getItem("currSnippet")!)).toEqual({});
    expect(titles()).toEqual([]);
    expect(screen.getByText("No Data")).toBeTruthy();
  });

  it("tells a failed delete and keeps the list", async () => {
    const page = await renderHome();
    const key = addSnippet(page, page.group("Personal")!.key, "kept.txt");
    await openPersonal();
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const error = vi.spyOn(Toast, "error");
    page.fail("delete_snippet", "Snippet is locked");
    act(() => send("deleteSnippet", { snippetId: key }));
    await advance();
    expect(error).toHaveBeenCalledWith("Snippet is locked");
    expect(titles()).toEqual(["kept.txt"]);
  });

  it("creates a snippet in the current group and opens it, the one row highlighted", async () => {
    const page = await renderHome();
    await openPersonal();
    fireEvent.click(screen.getByRole("button", { name: "New Snippet" }));
    await advance();
    const [key] = page.group("Personal")!.children;
    expect(JSON.parse(window.localStorage.getItem("currSnippet")!).key).toBe(key);
    expect(titles()).toEqual(["Untitled"]);
    expect(screen.getByTestId("status-text").textContent).toBe("Current Group: Personal, 1 snippet");
    // A row clicked, then another snippet made: only the new one is highlighted.
    fireEvent.click(screen.getAllByRole("option")[0]);
    await advance();
    fireEvent.click(screen.getByRole("button", { name: "New Snippet" }));
    await advance();
    const highlighted = screen.getAllByRole("option").filter((row) => row.style.background !== "");
    expect(highlighted.map((row) => row.dataset.key)).toEqual([JSON.parse(window.localStorage.getItem("currSnippet")!).key]);
    expect(screen.getByTestId("status-text").textContent).toBe("Current Group: Personal, 2 snippets");
  });

  it("moves an edited description to the top 388 ms later when sorted by change", async () => {
    const page = await renderHome();
    const personal = page.group("Personal")!.key;
    const older = addSnippet(page, personal, "");
    addSnippet(page, personal, "newer.txt");
    await openPersonal();
    expect(titles()).toEqual(["newer.txt", "Untitled"]);
    const edited = { ...page.snippet(older)!, description: "Edited", updatedat: "2030-01-01T00:00:00Z" };
    act(() => send("updateSnippetDescription", { snippet: edited }));
    await advance(387);
    expect(titles()).toEqual(["newer.txt", "Untitled"]);
    await advance(1);
    expect(titles()).toEqual(["Edited", "newer.txt"]);
  });

  it("does nothing for a link of a snippet that was never synced", async () => {
    const page = await renderHome();
    const key = addSnippet(page, page.group("Personal")!.key, "local.txt");
    act(() => send("copyLink", { snippetId: key }));
    act(() => send("openLink", { snippetId: key }));
    await advance();
    expect(page.calls("plugin:clipboard-x|write_text")).toEqual([]);
    expect(page.backend.state.opened).toEqual([]);
  });
});
