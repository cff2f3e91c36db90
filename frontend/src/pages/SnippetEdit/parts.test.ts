import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { File } from "../../types/records";
import { codeImageSize, tokenKind } from "../../components/codeEditor/renderCodeToImage";
import { knownLanguage } from "./codeImage";
import { codeScreenshotUrl, MAX_ENCODED_QUERY } from "./codeScreenshot";
import { contentLanguage } from "./contentLanguage";
import { extractTextFromHtml } from "./extractTextFromHtml";
import { FileWriter, type FileWriteEvents } from "./fileWrites";
import { editorWarnings } from "./warnings";
import { isPrintableAscii, keepPrintableAscii } from "./abbreviation";

describe("plain text of rich content", () => {
  it.each([
    ["<p>Hello</p><p>World</p>", "Hello\nWorld"],
    ["a<br>b<br/>c", "a\nb\nc"],
    ["<ul><li>one</li><li>two</li></ul>", "one\ntwo"],
    ["<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", "ab\nc"],
    ["<p>a</p><p></p><p></p><p></p><p>b</p>", "a\n\nb"],
    ["<h2>Title</h2><div>body</div>", "Title\nbody"],
    ["", ""],
  ])("%j gives %j", (html, text) => {
    expect(extractTextFromHtml(html)).toBe(text);
  });

  it("runs nothing and loads nothing of the HTML it reads", () => {
    const spy = vi.fn();
    (globalThis as Record<string, unknown>).mqHostile = spy;
    const text = extractTextFromHtml('<img src=x onerror="mqHostile()"><p>kept</p><script>mqHostile()</script>');
    expect(text).toBe("kept\nmqHostile()");
    expect(spy).not.toHaveBeenCalled();
    delete (globalThis as Record<string, unknown>).mqHostile;
  });
});

describe("content language", () => {
  it.each([
    ["a.ts", "plain", undefined, "typescript"],
    ["A.PY", "plain", undefined, "python"],
    ["notes.txt", "js", undefined, "javascript"],
    ["", "rich", undefined, "markdown"],
    ["", "shell", undefined, "shell"],
    ["", "ruby", undefined, "plaintext"],
    ["x.unknown", "python", undefined, "python"],
    ["x.conf", "plain", { conf: "ini" }, "ini"],
    ["x.js", "plain", { js: "typescript" }, "typescript"],
  ])("%j in %j (custom %j) is %s", (name, env, custom, language) => {
    expect(contentLanguage(name, env, custom)).toBe(language);
  });

  it("falls back to an alias, then plain text, for the code image", () => {
    const known = (id: string) => ["javascript", "python"].includes(id);
    expect(knownLanguage("python", known)).toBe("python");
    expect(knownLanguage("js", known)).toBe("javascript");
    expect(knownLanguage("md", known)).toBe("plaintext");
  });
});

describe("warnings", () => {
  const f = (key: string, filename: string, content = "x") => ({ key, filename, content }) as File;
  it.each([
    ["empty content", f("1", "a", "  \n"), [f("1", "a", "  \n")], ["sync.emptyContentWarning"]],
    ["a shared name", f("1", "a"), [f("1", "a"), f("2", "a")], ["sync.duplicateFilenameWarning"]],
    ["shared empty names", f("1", ""), [f("1", ""), f("2", "")], []],
    ["both", f("1", "a", ""), [f("1", "a", ""), f("2", "a")], ["sync.emptyContentWarning", "sync.duplicateFilenameWarning"]],
    ["one file", f("1", "a"), [f("1", "a")], []],
  ])("%s", (_, current, files, expected) => {
    expect(editorWarnings(current, files)).toEqual(expected);
  });
});

describe("abbreviations", () => {
  it("keep printable ASCII, spaces included", () => {
    expect(isPrintableAscii("ab")).toBe(true);
    expect(isPrintableAscii("a b~")).toBe(true);
    expect(isPrintableAscii("a→b")).toBe(false);
    expect(isPrintableAscii("é")).toBe(false);
    expect(keepPrintableAscii(" 日a本b ")).toBe(" ab ");
  });
});

describe("code screenshot address", () => {
  it("carries the simplified text and the language name", () => {
    const url = new URL(codeScreenshotUrl("echo %cv% & %c%", "shell")!);
    expect(url.searchParams.get("code")).toBe("echo {{clipboard}} & {{cursor}}");
    expect(url.searchParams.get("l")).toBe("PowerShell");
    expect(new URL(codeScreenshotUrl("x", "js")!).searchParams.get("l")).toBe("Javascript");
    expect(new URL(codeScreenshotUrl("x", "ruby")!).searchParams.get("l")).toBe("plain");
  });

  it("is refused above the limit of its encoded query", () => {
    expect(codeScreenshotUrl("a".repeat(MAX_ENCODED_QUERY - 100), "plain")).not.toBeNull();
    expect(codeScreenshotUrl("é".repeat(MAX_ENCODED_QUERY / 4), "plain")).toBeNull();
  });
});

describe("code image", () => {
  it("is at least 400 px each way and at most 2400 wide", () => {
    expect(codeImageSize(90, 3)).toEqual({ width: 400, height: 400 });
    expect(codeImageSize(1000, 20)).toEqual({ width: 1080, height: 560 });
    expect(codeImageSize(5000, 1).width).toBe(2400);
  });

  it.each([
    ["keyword.js", "const", "keyword"],
    ["string.quoted.js source", "'a'", "source"],
    ["", "// note", "comment"],
    ["", "`x`", "string"],
    ["", "42", "number"],
    ["", "return", "keyword"],
    ["", "foo", "default"],
  ])("scope %j over %j colours as %s", (scope, text, kind) => {
    expect(tokenKind(scope, text)).toBe(kind);
  });
});

describe("file writes", () => {
  let stored: Map<string, File>;
  let events: { written: string[]; failed: string[]; gone: string[] };
  let failNext = 0;
  const store = {
    getFile: vi.fn(async (key: string) => (stored.has(key) ? structuredClone(stored.get(key)!) : null)),
    updateFile: vi.fn(async (key: string, file: File) => {
      await Promise.resolve();
      if (failNext > 0) {
        failNext--;
        throw "disk full";
      }
      stored.set(key, structuredClone(file));
    }),
  };
  const handlers: FileWriteEvents = {
    written: (key, _file, fields) => events.written.push(`${key}:${fields.join("+")}`),
    failed: (key, fields, error) => events.failed.push(`${key}:${fields.join("+")}:${String(error)}`),
    gone: (key) => events.gone.push(key),
  };
  const file = (key: string): File => ({ key, superKey: "s", filename: "", content: "", env: "plain", abbr: "", valid: 1 }) as File;

  beforeEach(() => {
    vi.useFakeTimers();
    stored = new Map([["f1", file("f1")], ["f2", file("f2")]]);
    events = { written: [], failed: [], gone: [] };
    failNext = 0;
    store.getFile.mockClear();
    store.updateFile.mockClear();
  });
  afterEach(() => vi.useRealTimers());

  it("writes a burst once, 388 ms after its last change", async () => {
    const writer = new FileWriter(store, handlers);
    for (const text of ["h", "he", "hel", "hell", "hello"]) {
      writer.change("f1", "content", text);
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(store.updateFile).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(300);
    expect(store.updateFile).toHaveBeenCalledTimes(1);
    expect(stored.get("f1")!.content).toBe("hello");
  });

  it("keeps both of two fields written close together, each reading after the other's write", async () => {
    const writer = new FileWriter(store, handlers);
    writer.change("f1", "filename", "a.txt");
    await vi.advanceTimersByTimeAsync(1);
    writer.change("f1", "abbr", "ab");
    await vi.advanceTimersByTimeAsync(1000);
    expect(stored.get("f1")).toMatchObject({ filename: "a.txt", abbr: "ab" });
    expect(events.written).toEqual(["f1:filename", "f1:abbr"]);
  });

  it("lays a write still under way over what an earlier write stored", async () => {
    const seen: string[] = [];
    const writer: FileWriter = new FileWriter(store, { ...handlers, written: (key) => seen.push(writer.pendingValues(key).abbr ?? "-") });
    void writer.writeNow("f1", { abbr: "ab" });
    void writer.writeNow("f1", { abbr: "abc" });
    await vi.advanceTimersByTimeAsync(10);
    expect(seen).toEqual(["abc", "-"]);
    expect(stored.get("f1")!.abbr).toBe("abc");
  });

  it("sends a pending write to the file it was typed for", async () => {
    const writer = new FileWriter(store, handlers);
    writer.change("f1", "content", "one");
    writer.change("f2", "content", "two");
    await vi.advanceTimersByTimeAsync(1000);
    expect(stored.get("f1")!.content).toBe("one");
    expect(stored.get("f2")!.content).toBe("two");
  });

  it("reports a failed write, keeps its value, and sends it with the next change", async () => {
    const writer = new FileWriter(store, handlers);
    failNext = 1;
    writer.change("f1", "filename", "kept.txt");
    await vi.advanceTimersByTimeAsync(1000);
    expect(events.failed).toEqual(["f1:filename:disk full"]);
    expect(writer.unsavedFields("f1")).toEqual(["filename"]);
    expect(writer.pendingValues("f1")).toEqual({ filename: "kept.txt" });
    writer.change("f1", "content", "body");
    await vi.advanceTimersByTimeAsync(1000);
    expect(stored.get("f1")).toMatchObject({ filename: "kept.txt", content: "body" });
    expect(writer.unsavedFields("f1")).toEqual([]);
  });

  it("retries a failed write on demand, and says when the file is gone", async () => {
    const writer = new FileWriter(store, handlers);
    failNext = 1;
    await writer.writeNow("f1", { env: "js" });
    expect(await writer.retry("f1")).toBe(true);
    expect(stored.get("f1")!.env).toBe("js");
    stored.delete("f2");
    expect(await writer.writeNow("f2", { env: "js" })).toBe(false);
    expect(events.gone).toEqual(["f2"]);
  });
});
