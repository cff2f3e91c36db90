import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { I18nextProvider } from "react-i18next";
import SearchPage from ".";
import { createI18n } from "../../locales";
import { installFakeBackend, type Harness } from "../../../test/harness";
import type { FakeSnippet } from "../../../test/fake-small-windows.mjs";
import type { FakeTable } from "../../bridge/fake";

const LIBRARY: FakeSnippet[] = [
  {
    key: "snippet_id_1",
    description: "Greeting",
    files: [
      { key: "file_id_aa1234abcd", filename: "hi.txt", content: "Hi %filltext&name=who&default=Ann%, %date&format=L%", env: "", abbr: "hi;" },
      { key: "file_id_bbbbbb99", filename: "two.txt", content: "two", env: "plain", abbr: "" },
    ],
  },
  { key: "snippet_id_2", description: "Gone note", files: [{ key: "file_id_gone01" }] },
  { key: "snippet_id_3", description: "Signature", files: [{ key: "file_id_sig001", filename: "sig.txt", content: "Best regards, Ann", env: "rich", abbr: "" }] },
  { key: "snippet_id_4", description: "", files: [{ key: "file_id_untitled", filename: "u.txt", content: "see", env: "plain", abbr: "" }] },
];

let harness: Harness;
const small = () => harness.backend.state.small;
const calls = (cmd: string) => harness.transport.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
const searches = () => calls("search_snippets").map((a) => a.keyword);
const settle = () => act(async () => {});
const input = () => screen.getByRole("textbox") as HTMLInputElement;
const rows = () => screen.queryAllByTestId("search-row");

async function type(text: string, wait = 300) {
  fireEvent.change(input(), { target: { value: text } });
  await act(async () => {
    await vi.advanceTimersByTimeAsync(wait);
  });
  await settle();
}

function key(k: string, init: KeyboardEventInit = {}) {
  fireEvent.keyDown(document, { key: k, ...init });
}

async function focusChanged(focused: boolean) {
  harness.hub.deliver("window://focus-changed", { label: "search", focused });
  await settle();
}

function renderSearch(snippets: FakeSnippet[] = LIBRARY, extra: FakeTable = {}) {
  harness = installFakeBackend({ snippets }, extra, "search");
  return render(
    <I18nextProvider i18n={createI18n("en")}>
      <SearchPage />
    </I18nextProvider>,
  );
}

beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: false });
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => {
  vi.useRealTimers();
});

describe("Search page: searching", () => {
  it("sends one search per pause in typing, the query untrimmed, and none for blanks", async () => {
    renderSearch();
    await settle();
    fireEvent.change(input(), { target: { value: "G" } });
    await act(() => vi.advanceTimersByTimeAsync(100));
    fireEvent.change(input(), { target: { value: "Gr" } });
    await act(() => vi.advanceTimersByTimeAsync(100));
    await type(" Gre");
    expect(searches()).toEqual([" Gre"]);
    expect(rows()).toHaveLength(0); // nothing holds " Gre"
    expect(screen.getByText("No Data")).toBeTruthy();
    await type("   ");
    expect(searches()).toEqual([" Gre"]);
    expect(screen.queryByText("No Data")).toBeNull();
    expect(screen.getByText("Select")).toBeTruthy(); // the hints
    expect(small().searchHeights).toEqual([0, 0, 0]); // start, no hits, blank
  });

  it("shows a row per hit with its files, tags, preview and the total", async () => {
    renderSearch();
    await type("e");
    expect(rows()).toHaveLength(4);
    const [greeting, gone, signature, untitled] = rows();
    expect(greeting.textContent).toContain("Greeting");
    // A tag per file, with the file's name; the store's keys stay unseen.
    expect(greeting.textContent).toContain("hi.txt");
    expect(greeting.textContent).toContain("two.txt");
    expect(greeting.textContent).not.toContain("34abcd");
    expect(greeting.textContent).toContain("text"); // an empty env
    expect(greeting.textContent).toContain("hi;");
    expect(greeting.textContent).toContain("Hi {{who}}, {{date}}");
    expect(gone.textContent).toBe("2Gone note"); // no files left: a title and nothing else
    expect(signature.textContent).toContain("rich");
    expect(untitled.textContent).toContain("Untitled Snippet");
    expect(screen.getByText("END")).toBeTruthy();
    expect(screen.getByText("Total").parentElement!.textContent).toContain("4");
    expect(small().searchHeights.at(-1)).toBe(4);
    // The search lists live files only; one lookup for every hit's files.
    expect(calls("get_files_by_snippet")).toEqual([
      { fileKeys: ["file_id_aa1234abcd", "file_id_bbbbbb99", "file_id_sig001", "file_id_untitled"] },
    ]);
  });

  it("fails the whole search when a file lookup fails, and shows no hits", async () => {
    renderSearch(LIBRARY, {
      get_files_by_snippet: () => {
        throw "store unreadable";
      },
    });
    await type("e");
    expect(rows()).toHaveLength(0);
    expect(screen.getByText("No Data")).toBeTruthy();
    expect(console.error).toHaveBeenCalledWith("搜索失败:", "store unreadable");
    expect(small().searchHeights.at(-1)).toBe(0);
  });

  it("drops the answer of a search that a newer one overtook", async () => {
    const answers: ((value: unknown) => void)[] = [];
    renderSearch(LIBRARY, {
      search_snippets: ({ keyword }) =>
        new Promise((resolve) => answers.push(() => resolve(LIBRARY.filter((s) => s.description.includes(String(keyword))).map((s) => ({ ...s, files: s.files.map((f) => f.key) }))))),
    });
    await type("Greet");
    await type("Sign");
    answers[1](null); // the newer search answers first
    await settle();
    answers[0](null);
    await settle();
    expect(rows().map((r) => r.textContent)).toEqual([expect.stringContaining("Signature")]);
    key("Enter");
    await settle();
    expect(calls("run_and_toggle_search_window")).toEqual([{ fileKey: "file_id_sig001" }]);
  });

  it("joins a thousand hits with their files fifty at a time", async () => {
    const many: FakeSnippet[] = Array.from({ length: 1000 }, (_, i) => ({
      key: `snippet_id_${i}`,
      description: `note ${i}`,
      files: [{ key: `file_id_${String(i).padStart(6, "0")}`, filename: `${i}.txt`, content: `text ${i}`, env: "plain", abbr: "" }],
    }));
    renderSearch(many);
    await type("n");
    expect(calls("search_snippets")).toHaveLength(1);
    expect(calls("get_files_by_snippet")).toHaveLength(1);
    expect(calls("get_files_by_snippet")[0].fileKeys).toHaveLength(50);
    expect(rows()).toHaveLength(50);
    expect(screen.getByText("Total").parentElement!.textContent).toContain("1000");
    expect(screen.queryByText("END")).toBeNull();
    expect(small().searchHeights.at(-1)).toBe(1000);
    // Moving down towards the end joins the next fifty, once.
    for (let i = 0; i < 47; i++) key("ArrowDown");
    await settle();
    expect(calls("get_files_by_snippet")).toHaveLength(2);
    expect(rows()).toHaveLength(100);
    expect(rows()[47].className).toContain("selected");
  });
});

describe("Search page: keys and actions", () => {
  it("moves the selection round the list, and ignores keys while composing", async () => {
    renderSearch();
    await type("e");
    const selectedIndex = () => rows().findIndex((r) => r.className.includes("selected"));
    expect(selectedIndex()).toBe(0);
    key("ArrowUp");
    expect(selectedIndex()).toBe(3);
    key("ArrowDown");
    expect(selectedIndex()).toBe(0);
    key("ArrowDown", { isComposing: true });
    key("Enter", { isComposing: true });
    expect(selectedIndex()).toBe(0);
    await settle();
    expect(calls("run_and_toggle_search_window")).toEqual([]);
  });

  it("inserts with Enter and copies with Shift+Enter, clearing the page once done", async () => {
    renderSearch();
    await type("e");
    key("Enter");
    await settle();
    expect(small().searchRuns).toEqual([{ cmd: "run_and_toggle_search_window", fileKey: "file_id_aa1234abcd" }]);
    expect(input().value).toBe("");
    expect(rows()).toHaveLength(0);
    await type("Sign");
    key("Enter", { shiftKey: true });
    await settle();
    expect(small().searchRuns.at(-1)).toEqual({ cmd: "run_copy_only", fileKey: "file_id_sig001" });
  });

  it("does nothing for a hit without files", async () => {
    renderSearch();
    await type("e");
    key("ArrowDown");
    key("Enter");
    fireEvent.click(rows()[1]);
    await settle();
    expect(small().searchRuns).toEqual([]);
    expect(rows()).toHaveLength(4);
  });

  it("keeps the query and hits and shows the error when the insert fails", async () => {
    renderSearch();
    await type("Sign");
    harness.backend.state.records.delete("file_id_sig001"); // gone since the search
    fireEvent.click(rows()[0]);
    await settle();
    expect(input().value).toBe("Sign");
    expect(rows()).toHaveLength(1);
    expect(screen.getByRole("alert").textContent).toBe("File not found: file_id_sig001");
    // The copy button fails the same way and does not reach the row.
    fireEvent.click(screen.getByRole("button", { name: "Copy" }));
    await settle();
    expect(calls("run_copy_only")).toEqual([{ fileKey: "file_id_sig001" }]);
    expect(calls("run_and_toggle_search_window")).toHaveLength(1);
    // The page is kept no longer: losing the focus clears it.
    await focusChanged(false);
    expect(input().value).toBe("");
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("Escape clears the page and toggles the window, with hits or without", async () => {
    renderSearch();
    await settle();
    key("Escape");
    await type("e");
    key("Escape");
    await settle();
    expect(small().searchRuns).toEqual([{ cmd: "toggle_search_window" }, { cmd: "toggle_search_window" }]);
    expect(rows()).toHaveLength(0);
  });

  it("keeps the page over a focus loss from a row press until the window opens again", async () => {
    renderSearch();
    await type("e");
    fireEvent.mouseDown(rows()[2]);
    await focusChanged(false);
    expect(rows()).toHaveLength(4);
    harness.hub.deliver("search-window-opened", null);
    await settle();
    await focusChanged(false);
    expect(rows()).toHaveLength(0);
    expect(input().value).toBe("");
  });
});
