import { describe, expect, it, vi } from "vitest";
import { installRecorder } from "../../../../test/harness";
import { copyCanvas, pinCanvas, recogniseCanvas, saveCanvas, type EditorContext } from "./actions";

const canvas = {} as HTMLCanvasElement;
const context: EditorContext = {
  label: "editor_1",
  originalPath: "/c/crop.lz4",
  width: 640,
  height: 480,
  encode: (_c, format = "png") => `${format.toUpperCase()}`.padEnd(120, "="),
};
const PNG = "PNG".padEnd(120, "=");
const JPEG = "JPEG".padEnd(120, "=");

function recorder(failing?: string, dialog: string | null = "/home/u/out.png") {
  return installRecorder((cmd) => {
    if (cmd === failing) throw `${cmd} broke`;
    if (cmd === "show_save_dialog") return dialog;
    if (cmd === "save_temp_screenshot_base64") return "/tmp/pin.png";
    if (cmd === "get_config") return { language: "ja" };
    if (cmd === "extract_text_from_image") return { text: "テキスト" };
    return null;
  });
}

describe("editor actions", () => {
  it("copies, then closes the window", async () => {
    const calls = recorder();
    await copyCanvas(canvas, context);
    expect(calls.map((c) => c.cmd)).toEqual([
      "plugin:window|hide",
      "show_toast",
      "copy_screenshot_to_clipboard",
      "finish_toast",
      "close_editor_window",
    ]);
  });

  it("a failed copy ends the toast as failed and brings the window back instead of closing it", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const calls = recorder("copy_screenshot_to_clipboard");
    await expect(copyCanvas(canvas, context)).rejects.toBe("copy_screenshot_to_clipboard broke");
    expect(calls.map((c) => c.cmd)).toEqual([
      "plugin:window|hide",
      "show_toast",
      "copy_screenshot_to_clipboard",
      "close_toast",
      "plugin:window|show",
      "plugin:window|set_focus",
    ]);
  });

  it("copies nothing from an empty export", async () => {
    const calls = recorder();
    await expect(copyCanvas(canvas, { ...context, encode: () => "" })).rejects.toThrow("Invalid base64 data");
    expect(calls).toEqual([]);
  });

  it.each([
    ["/home/u/out.jpg", "save_screenshot_base64", { base64: JPEG, destPath: "/home/u/out.jpg" }],
    ["/home/u/out.webp", "save_screenshot", { srcPath: "/tmp/pin.png", destPath: "/home/u/out.webp", format: "webp" }],
    ["/home/u/out.bmp", "save_screenshot_base64", { base64: PNG, destPath: "/home/u/out.bmp" }],
  ])("saves %s by its extension and closes", async (chosen, command, args) => {
    const calls = recorder(undefined, chosen);
    expect(await saveCanvas(canvas, context, () => 5)).toBe(true);
    expect(calls[0]).toEqual({ cmd: "show_save_dialog", args: { defaultName: "screenshot_5.png" } });
    expect(calls.find((c) => c.cmd === command)?.args).toEqual(args);
    expect(calls.at(-1)?.cmd).toBe("close_editor_window");
  });

  it.each([
    ["/home/u/rec.gif", "save_screenshot", { srcPath: "/tmp/recording_1.gif", destPath: "/home/u/rec.gif", format: "gif" }],
    ["/home/u/frame.png", "save_screenshot_base64", { base64: PNG, destPath: "/home/u/frame.png" }],
  ])("an editor on a recording offers a GIF name and saves %s", async (chosen, command, args) => {
    const calls = recorder(undefined, chosen);
    expect(await saveCanvas(canvas, { ...context, originalPath: "/tmp/recording_1.gif" }, () => 5)).toBe(true);
    expect(calls[0]).toEqual({ cmd: "show_save_dialog", args: { defaultName: "recording_5.gif" } });
    expect(calls.find((c) => c.cmd === command)?.args).toEqual(args);
    expect(calls.at(-1)?.cmd).toBe("close_editor_window");
  });

  it("a cancelled save dialog leaves the editor open", async () => {
    const calls = recorder(undefined, null);
    expect(await saveCanvas(canvas, context)).toBe(false);
    expect(calls.map((c) => c.cmd)).toEqual(["show_save_dialog"]);
  });

  it.each([
    ["save", "save_screenshot_base64", () => saveCanvas(canvas, context)],
    ["pin", "create_pin_window", () => pinCanvas(canvas, context)],
    ["pin", "save_temp_screenshot_base64", () => pinCanvas(canvas, context)],
  ])("a failed %s at %s ends the toast as failed and keeps the editor", async (action, failing, run) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const calls = recorder(failing);
    await expect(run()).rejects.toBe(`${failing} broke`);
    const names = calls.map((c) => c.cmd);
    expect(calls.find((c) => c.cmd === "show_toast")?.args).toEqual({ action });
    expect(names).toContain("close_toast");
    expect(names).not.toContain("finish_toast");
    expect(names).not.toContain("close_editor_window");
  });

  it("pins the canvas at its logical size, remembering the original picture", async () => {
    vi.spyOn(console, "info").mockImplementation(() => {});
    const calls = recorder();
    await pinCanvas(canvas, context);
    expect(calls.find((c) => c.cmd === "create_pin_window")?.args).toEqual({
      imagePath: "/tmp/pin.png",
      width: 640,
      height: 480,
      x: null,
      y: null,
      originalPath: "/c/crop.lz4",
    });
    expect(calls.map((c) => c.cmd).slice(-2)).toEqual(["finish_toast", "close_editor_window"]);
  });

  it("recognises text in the interface language, and reports a failure as null with the toast failed", async () => {
    const calls = recorder();
    expect(await recogniseCanvas(canvas, context)).toBe("テキスト");
    expect(calls.find((c) => c.cmd === "extract_text_from_image")?.args).toEqual({ base64: PNG, languages: ["zh", "en", "ja"] });
    vi.spyOn(console, "error").mockImplementation(() => {});
    const failing = recorder("extract_text_from_image");
    expect(await recogniseCanvas(canvas, context)).toBeNull();
    expect(failing.map((c) => c.cmd)).toContain("close_toast");
    expect(failing.map((c) => c.cmd)).not.toContain("finish_toast");
  });
});
