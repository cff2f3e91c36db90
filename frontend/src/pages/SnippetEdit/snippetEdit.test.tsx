import { act, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { advance } from "../../../test/home";
import { codeSurface, themeDefinitions, typeInto } from "../../../test/fake-code-editor";
import { EDITOR_CONFIG_KEY } from "../../hooks/useEditorConfig";
import { renderEditor } from "../../../test/snippet-edit";
import { subscribe } from "../../bus";

vi.mock("../../components/codeEditor/bootstrap", () => import("../../../test/fake-code-editor"));

const field = (name: string) => document.querySelector<HTMLInputElement>(`[data-field='${name}'] input, input[data-field='${name}']`)!;
const toastText = () => [...document.querySelectorAll(".semi-toast-content-text")].map((e) => e.textContent).join(" | ");
const openSwitcher = async () => {
  fireEvent.click(screen.getByTestId("file-tabs"));
  await advance(100);
  return screen.getByTestId("file-tabs-menu");
};
// The newest confirmation (jsdom ends no animation, so older ones can stay in the page).
const question = () => [...document.querySelectorAll<HTMLElement>(".semi-modal-confirm")].at(-1)!;
const confirm = async () => {
  fireEvent.click(within(question()).getByText("Confirm"));
  await advance();
};

describe("the snippet editor", () => {
  beforeEach(() => {
    vi.useFakeTimers({ shouldAdvanceTime: false });
    vi.spyOn(console, "error").mockImplementation(() => undefined);
  });
  afterEach(() => vi.useRealTimers());

  it("opens on the file the message names, else the first", async () => {
    const page = await renderEditor([[{ filename: "one.txt", content: "1" }, { filename: "two.py", content: "2" }]]);
    expect(codeSurface().value).toBe("1");
    const [, second] = page.snippet(page.snippets[0].key)!.files;
    await page.open(page.snippets[0], second);
    expect(codeSurface().value).toBe("2");
    expect(codeSurface().dataset.language).toBe("python");
  });

  it("keeps an edit of file 1 across a switch to file 2 and back, and further typing keeps it", async () => {
    const page = await renderEditor([[{ filename: "one.txt", content: "one" }, { filename: "two.txt", content: "two" }]]);
    const [k1, k2] = page.snippet(page.snippets[0].key)!.files;
    typeInto(" edited");
    fireEvent.click(within(await openSwitcher()).getByText("two.txt"));
    await advance(10);
    expect(codeSurface().value).toBe("two");
    fireEvent.click(within(await openSwitcher()).getByText("one.txt"));
    await advance(10);
    expect(codeSurface().value).toBe("one edited");
    typeInto("!");
    await advance(1000);
    expect(page.file(k1)!.content).toBe("one edited!");
    expect(page.file(k2)!.content).toBe("two");
  });

  it("writes a burst of typing once, and two fields of one file both survive", async () => {
    const page = await renderEditor([[{ filename: "a.txt" }]]);
    const [key] = page.snippet(page.snippets[0].key)!.files;
    for (const text of ["h", "i", "!"]) {
      typeInto(text);
      await advance(100);
    }
    fireEvent.change(field("filename"), { target: { value: "b.txt " } });
    await advance(1000);
    expect(page.calls("update_file")).toHaveLength(2);
    expect(page.file(key)).toMatchObject({ content: "hi!", filename: "b.txt " });
  });

  it("tells a failed write, marks the field, and writes it with the next change", async () => {
    const page = await renderEditor([[{ filename: "a.txt" }]]);
    const [key] = page.snippet(page.snippets[0].key)!.files;
    page.fail("update_file", "disk is full");
    fireEvent.change(field("filename"), { target: { value: "kept.txt" } });
    await advance(1000);
    expect(toastText()).toContain("Save failed: disk is full");
    expect(screen.getByTestId("unsaved")).toBeTruthy();
    expect(field("filename").value).toBe("kept.txt");
    page.restore("update_file");
    typeInto("body");
    await advance(1000);
    expect(page.file(key)).toMatchObject({ filename: "kept.txt", content: "body" });
    expect(screen.queryByTestId("unsaved")).toBeNull();
  });

  it("says a file that vanished is gone", async () => {
    const page = await renderEditor([[{ filename: "a.txt" }]]);
    page.fail("get_file");
    page.table.get_file = () => null;
    typeInto("x");
    await advance(1000);
    expect(toastText()).toContain("This file no longer exists");
  });

  it("writes the abbreviation as typed, refusing text outside printable ASCII", async () => {
    const page = await renderEditor([[{ filename: "a.txt" }]]);
    const [key] = page.snippet(page.snippets[0].key)!.files;
    const sent: unknown[] = [];
    const off = subscribe((m) => m.type === "updateSnippetFile", (m) => sent.push(m.payload));
    const input = field("abbr");
    fireEvent.change(input, { target: { value: "a→" } });
    await advance(1000);
    expect(input.value).toBe("");
    fireEvent.change(input, { target: { value: "a b" } });
    await advance(1000);
    expect(page.file(key)!.abbr).toBe("a b");
    expect(sent).toHaveLength(1);
    const pasted = fireEvent.paste(input, { clipboardData: { getData: () => "x→y" } });
    expect(pasted).toBe(false);
    off();
  });

  it("tells the list of a new file name from the write, and writes a field at once when focus leaves it", async () => {
    const page = await renderEditor([[{ filename: "" }]]);
    const [key] = page.snippet(page.snippets[0].key)!.files;
    const sent: { file: { key: string; filename: string } }[] = [];
    const off = subscribe((m) => m.type === "updateSnippetFile", (m) => sent.push(m.payload as (typeof sent)[0]));
    fireEvent.change(field("filename"), { target: { value: "named.txt" } });
    fireEvent.blur(field("filename"));
    await advance(10); // well inside the debounce
    expect(page.file(key)!.filename).toBe("named.txt");
    expect(sent.map((m) => [m.file.key, m.file.filename])).toEqual([[key, "named.txt"]]);
    await advance(1000);
    expect(page.calls("update_file")).toHaveLength(1);
    off();
  });

  describe("turning a rich file into another kind", () => {
    const rich = [{ filename: "n.html", env: "rich", content: "<p>Hello</p><p><b>World</b></p>" }];
    // jsdom runs no CSS animation: the list's closing animation, after which
    // a controlled select reports the choice, is ended here.
    const choose = async (label: string) => {
      await act(async () => void fireEvent.click(screen.getByRole("combobox", { hidden: true })));
      await advance(300);
      const option = screen.getAllByRole("option", { hidden: true }).find((o) => o.textContent === label)!;
      await act(async () => void fireEvent.click(option));
      for (const closing of document.querySelectorAll('[class*="animation-hide"]')) {
        for (const name of ["animationend", "webkitAnimationEnd"]) act(() => void closing.dispatchEvent(new Event(name, { bubbles: true })));
      }
      await advance();
    };

    it("asks first; cancel changes nothing", async () => {
      const page = await renderEditor([rich]);
      const [key] = page.snippet(page.snippets[0].key)!.files;
      await choose("Plain Text");
      fireEvent.click(within(question()).getByText("Cancel"));
      await advance();
      expect(page.file(key)).toMatchObject({ env: "rich", content: rich[0].content });
      expect(page.calls("update_file")).toHaveLength(0);
    });

    it("writes the text on two lines, and choosing Rich Text again brings the HTML back", async () => {
      const page = await renderEditor([rich]);
      const [key] = page.snippet(page.snippets[0].key)!.files;
      await choose("Plain Text");
      await confirm();
      expect(page.file(key)).toMatchObject({ env: "plain", content: "Hello\nWorld" });
      await choose("Rich Text");
      expect(page.file(key)).toMatchObject({ env: "rich", content: rich[0].content });
    });
  });

  it("offers the enabled custom runtimes after the built-in environments and writes the chosen id", async () => {
    const runtime = (id: string, name: string, enabled: boolean) => ({ id, name, executable: id, args: [], executeMode: "inline", enabled });
    const page = await renderEditor([[{ filename: "a.rb", content: "puts 1" }]], {
      customRuntimes: [runtime("ruby", "Ruby", true), runtime("deno", "Deno", false)],
    });
    const [key] = page.snippet(page.snippets[0].key)!.files;
    await act(async () => void fireEvent.click(screen.getByRole("combobox", { hidden: true })));
    await advance(300);
    const labels = screen.getAllByRole("option", { hidden: true }).map((o) => o.textContent);
    expect(labels).toEqual(["Plain Text", "Rich Text", "Shell Script", "AppleScript", "JavaScript", "Python", "Ruby (Custom)"]);
    await act(async () => void fireEvent.click(screen.getAllByRole("option", { hidden: true }).at(-1)!));
    for (const closing of document.querySelectorAll('[class*="animation-hide"]')) {
      for (const name of ["animationend", "webkitAnimationEnd"]) act(() => void closing.dispatchEvent(new Event(name, { bubbles: true })));
    }
    await advance();
    expect(page.file(key)!.env).toBe("ruby");
  });

  it("copies a.txt as a.txt (copy) without its abbreviation and makes it current", async () => {
    const page = await renderEditor([[{ filename: "a.txt", content: "x", abbr: "ab", env: "js" }]]);
    fireEvent.click(within(await openSwitcher()).getByLabelText("copy-file"));
    await advance();
    const files = page.snippet(page.snippets[0].key)!.files.map((k) => page.file(k)!);
    expect(files.map((f) => [f.filename, f.abbr, f.env, f.content])).toEqual([
      ["a.txt", "ab", "js", "x"],
      ["a.txt (copy)", "", "js", "x"],
    ]);
    expect(field("filename").value).toBe("a.txt (copy)");
  });

  it.each([
    [1, "This is the last file. Deleting it will delete the entire snippet. Continue?"],
    [2, "Are you sure you want to delete this file?"],
  ])("asks by the file count (%i) before the header's delete", async (count, asked) => {
    const files = Array.from({ length: count }, (_, i) => ({ filename: `f${i}.txt` }));
    const page = await renderEditor([files]);
    const sent: unknown[] = [];
    const off = subscribe((m) => m.type === "deleteSnippet", (m) => sent.push(m.payload));
    fireEvent.click(screen.getByLabelText("delete-current-file"));
    await advance();
    expect(question().textContent).toContain(asked);
    await confirm();
    if (count === 1) {
      expect(sent).toEqual([{ snippetId: page.snippets[0].key }]);
    } else {
      expect(page.snippet(page.snippets[0].key)!.files).toHaveLength(1);
      expect(field("filename").value).toBe("f1.txt");
    }
    off();
  });

  it("shows a failed preview's error in the sheet", async () => {
    const page = await renderEditor([[{ filename: "a.sh", env: "shell", content: "exit 1" }]]);
    page.fail("run_file", "shell exited with 1");
    fireEvent.click(screen.getByLabelText("preview"));
    await advance();
    const text = screen.getByTestId("preview-text") as HTMLTextAreaElement;
    expect(text.value).toBe("shell exited with 1");
    expect(text.dataset.failed).toBe("true");
  });

  it("opens the code screenshot page only after the question, and refuses a text too long for it", async () => {
    const page = await renderEditor([[{ filename: "a.js", env: "js", content: "let a = %cv%;" }], [{ content: "é".repeat(3000) }]]);
    fireEvent.click(screen.getByLabelText("code-screenshot"));
    await advance();
    expect(question().textContent).toContain("leaves this computer");
    expect(page.calls("plugin:opener|open_url")).toHaveLength(0);
    await confirm();
    const [{ args }] = page.calls("plugin:opener|open_url");
    const url = new URL((args as { url: string }).url);
    expect([url.searchParams.get("code"), url.searchParams.get("l")]).toEqual(["let a = {{clipboard}};", "Javascript"]);

    await page.open(page.snippets[1]);
    const dialogs = document.querySelectorAll("[role=dialog]").length;
    fireEvent.click(screen.getByLabelText("code-screenshot"));
    await advance();
    expect(document.querySelectorAll("[role=dialog]").length).toBe(dialogs);
    expect(toastText()).toContain("too long");
  });

  it("tells a code image that cannot be made", async () => {
    await renderEditor([[{ filename: "a.js", env: "js", content: "x" }]]);
    fireEvent.click(screen.getByLabelText("code-image"));
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(toastText()).toContain("Failed to open editor");
  });

  it("defines the editor's themes again when the colours change in the settings", async () => {
    await renderEditor([[{ filename: "a.txt", content: "x" }]]);
    const colours = { light: { "editor.background": "#fafafa" }, dark: {} };
    act(() => {
      window.localStorage.setItem(EDITOR_CONFIG_KEY, JSON.stringify({ customThemeColors: colours }));
      const newValue = JSON.stringify({ customThemeColors: colours });
      window.dispatchEvent(new StorageEvent("storage", { key: EDITOR_CONFIG_KEY, newValue, storageArea: window.localStorage }));
    });
    await advance();
    expect(themeDefinitions.at(-1)).toEqual(colours);
  });

  it("shows the warnings of empty content and a shared name", async () => {
    await renderEditor([[{ filename: "a.txt", content: "" }, { filename: "a.txt", content: "x" }]]);
    expect(screen.getByTestId("editor-warnings").textContent).toContain(
      "Empty content will not sync to cloud；Duplicate filenames may cause data loss on cloud sync",
    );
  });
});
