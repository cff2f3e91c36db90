import { afterEach, describe, expect, it, vi } from "vitest";
import {
  classifyText,
  hashClipboardValue,
  loadImageSource,
  onClipboardChange,
  readClipboardSnapshot,
  writeItemToClipboard,
} from "./clipboardService";
import { installFakeBackend, installRecorder } from "../../test/harness";
import type { ClipboardItem } from "../types/records";

describe("hashClipboardValue", () => {
  it.each([
    ["", "0000000000000000"],
    ["abc", "0000000000017862"],
    // Two UTF-16 units: 0x65e5 * 31 + 0x672c.
    ["日本", "00000000000cbde7"],
    // Wraps below zero: the absolute value is written.
    ["MirabelQuill", "0000000047215a19"],
  ])("hashes %j as %j", (text, expected) => {
    expect(hashClipboardValue(text)).toBe(expected);
  });

  it("gives 80000000 when the hash ends at the smallest 32-bit value", () => {
    // Build a text whose hash lands exactly on -2^31.
    const target = -2147483648;
    let h = 0;
    let text = "";
    // Greedy: append units until one more unit can land exactly on the target.
    while (true) {
      const next = (h << 5) - h;
      const unit = (target - next) | 0;
      if (unit >= 0 && unit <= 0xffff) {
        text += String.fromCharCode(unit);
        break;
      }
      text += "\uffff";
      h = (next + 0xffff) | 0;
    }
    expect(hashClipboardValue(text)).toBe("0000000080000000");
  });

  it("gives equal hashes for equal texts", () => {
    expect(hashClipboardValue("same text")).toBe(hashClipboardValue("same " + "text"));
  });
});

describe("classifyText", () => {
  it.each([
    ["https://example.com/a", "url"],
    ["http://x", "url"],
    ["https:/example.com", undefined],
    ["first.last@example.com", "email"],
    ["a@b", undefined],
    ["#ABC", "color"],
    ["#12345678", "color"],
    ["#1234567890", undefined],
    ["#GGG", undefined],
    ["/usr/bin/env", "path"],
    ["C:\\Windows", "path"],
    ["c:\\windows", undefined],
    ["plain words", undefined],
  ])("%j is %j", (text, expected) => {
    expect(classifyText(text)).toBe(expected);
  });
});

describe("writeItemToClipboard", () => {
  const item = (over: Partial<ClipboardItem>): ClipboardItem => ({
    id: "c", type: "text", value: "", search: "", group: "text", favorite: false, createTime: "", hash: "", ...over,
  });

  it.each([
    ["text", item({ value: "hello" }), "plugin:clipboard-x|write_text", { text: "hello" }],
    ["rtf", item({ type: "rtf", value: "{\\rtf1 hi}", search: "hi" }), "plugin:clipboard-x|write_rtf", { rtf: "{\\rtf1 hi}", text: "hi" }],
    ["html", item({ type: "html", value: "<b>hi</b>", search: "hi" }), "plugin:clipboard-x|write_html", { html: "<b>hi</b>", text: "hi" }],
    ["image with a path", item({ type: "image", value: "data:image/png;base64,AAAA", path: "/tmp/a.png" }), "plugin:clipboard-x|write_image", { path: "/tmp/a.png" }],
    ["image as a data address", item({ type: "image", value: "data:image/png;base64,QUJD" }), "plugin:clipboard-x|write_image", { base64: "QUJD" }],
    ["image as a data address without a comma", item({ type: "image", value: "data:broken" }), "plugin:clipboard-x|write_image", { base64: "data:broken" }],
    ["image as base64", item({ type: "image", value: "QUJD" }), "plugin:clipboard-x|write_image", { base64: "QUJD" }],
    ["files", item({ type: "files", value: '["/a","/b"]' }), "plugin:clipboard-x|write_files", { paths: ["/a", "/b"] }],
  ])("writes %s", async (_name, it_, cmd, args) => {
    const calls = installRecorder();
    await writeItemToClipboard(it_);
    expect(calls).toEqual([{ cmd, args }]);
  });

  it.each([["not json"], ['{"a":1}'], ["[1,2]"]])("fails for a files item whose value is %j", async (value) => {
    const calls = installRecorder();
    await expect(writeItemToClipboard(item({ type: "files", value }))).rejects.toThrow();
    expect(calls).toEqual([]);
  });

  it("passes the facility's refusal on", async () => {
    installRecorder(() => {
      throw "clipboard busy";
    });
    await expect(writeItemToClipboard(item({ value: "x" }))).rejects.toBe("clipboard busy");
  });
});

describe("loadImageSource", () => {
  afterEach(() => vi.useRealTimers());
  const longBase64 = "A".repeat(101);

  it.each([
    ["https://example.com/a.png", "https://example.com/a.png"],
    [`data:image/png;base64,${longBase64}`, `data:image/png;base64,${longBase64}`],
    [`data:image/png;base64,${"A".repeat(100)}`, undefined],
    ["data:image/png,notbase64", undefined],
  ])("%j gives %j without reading a file", async (source, expected) => {
    const calls = installRecorder();
    expect(await loadImageSource(source)).toBe(expected);
    expect(calls).toEqual([]);
  });

  it.each([
    ["/img/a.jpeg", "image/jpeg"],
    ["/img/a.JPG", "image/jpeg"],
    ["/img/a.webp", "image/webp"],
    ["/img/a.tif", "image/png"],
    ["/img/noextension", "image/png"],
  ])("reads %j as a %s data address", async (path, media) => {
    installFakeBackend({ files: { [path]: "QUJD" } });
    expect(await loadImageSource(path)).toBe(`data:${media};base64,QUJD`);
  });

  it("asks the back end to convert a capture frame", async () => {
    const { transport } = installFakeBackend(
      { files: { "/cap/crop_1.lz4": "AAAA" } },
      { read_image_as_png_base64: ({ path }) => `data:image/png;base64,PNG-OF-${String(path)}` },
    );
    expect(await loadImageSource("/cap/crop_1.lz4")).toBe("data:image/png;base64,PNG-OF-/cap/crop_1.lz4");
    expect(transport.calls.at(-1)).toMatchObject({ cmd: "read_image_as_png_base64", args: { path: "/cap/crop_1.lz4" } });
  });

  it("gives up after the attempts on a missing file, waiting between tries", async () => {
    vi.useFakeTimers();
    const { transport } = installFakeBackend();
    const result = loadImageSource("/missing.png", 3);
    await vi.runAllTimersAsync();
    expect(await result).toBeUndefined();
    expect(transport.calls.filter((c) => c.cmd === "plugin:fs|exists")).toHaveLength(3);
  });

  it("retries an empty file until it has content", async () => {
    vi.useFakeTimers();
    const { backend } = installFakeBackend({ files: { "/tmp/a.png": "" } });
    const result = loadImageSource("/tmp/a.png");
    await vi.advanceTimersByTimeAsync(250);
    backend.state.files.set("/tmp/a.png", "QUJD");
    await vi.runAllTimersAsync();
    expect(await result).toBe("data:image/png;base64,QUJD");
  });
});

describe("clipboard snapshot", () => {
  it("reads each format the clipboard holds, counting by the plain text", async () => {
    const { backend } = installFakeBackend();
    backend.state.clipboard = {
      text: "héllo",
      html: "<p>héllo</p>",
      image: { path: "/tmp/c.png", size: 1234, width: 10, height: 20 },
      files: { paths: ["/a", "/b"], size: 2 },
    };
    expect(await readClipboardSnapshot()).toEqual({
      text: { type: "text", value: "héllo", count: 5 },
      html: { type: "html", value: "<p>héllo</p>", count: 5 },
      image: { type: "image", value: "/tmp/c.png", count: 1234, path: "/tmp/c.png", size: 1234, width: 10, height: 20 },
      files: { type: "files", value: ["/a", "/b"], count: 2 },
    });
  });

  it("counts RTF by its own length without plain text", async () => {
    const { backend } = installFakeBackend();
    backend.state.clipboard = { rtf: "{\\rtf1}" };
    expect(await readClipboardSnapshot()).toEqual({ rtf: { type: "rtf", value: "{\\rtf1}", count: 7 } });
  });

  it("calls beforeRead, then the handler with a fresh snapshot, on every change until stopped", async () => {
    const { backend, transport } = installFakeBackend();
    const seen: unknown[] = [];
    const beforeRead = vi.fn();
    const stop = await onClipboardChange((s) => seen.push(s), { beforeRead });
    backend.state.clipboard = { text: "one" };
    await transport.emit("clipboard://changed", null);
    await vi.waitFor(() => expect(seen).toHaveLength(1));
    stop();
    await transport.emit("clipboard://changed", null);
    await new Promise((r) => setTimeout(r, 0));
    expect(beforeRead).toHaveBeenCalledOnce();
    expect(seen).toEqual([{ text: { type: "text", value: "one", count: 3 } }]);
  });
});
