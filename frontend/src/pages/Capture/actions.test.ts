import { describe, expect, it, vi } from "vitest";
import { installRecorder } from "../../../test/harness";
import {
  captureFullscreen,
  captureWindow,
  copyRegion,
  editRegion,
  pinRegion,
  recogniseRegion,
  saveRegion,
  type ActionHooks,
  type Composition,
} from "./actions";
import type { WindowInfo } from "../../services/captureService";

const region = { x: 15, y: 20, width: 300, height: 200 };
const crop = { path: "/captures/crop_1.lz4", width: 600, height: 400 };
const shot = { path: "/captures/full.png", width: 1920, height: 1080 };
const window: WindowInfo = { id: 7, title: "t", app_name: "a", x: 40, y: 50, width: 100, height: 80, is_minimized: false };

function answers(failing?: string) {
  return (cmd: string, _args?: Record<string, unknown>) => {
    if (cmd === failing) throw `${cmd} broke`;
    if (cmd === "capture_and_crop") return crop;
    if (cmd === "capture_fullscreen" || cmd === "capture_window") return shot;
    if (cmd === "save_temp_screenshot_base64") return "/tmp/composed.png";
    if (cmd === "show_save_dialog") return "/home/u/shot.png";
    if (cmd === "create_editor_window") return "editor_1";
    if (cmd === "create_pin_window") return "pin_1";
    if (cmd === "get_config") return { language: "de" };
    if (cmd === "read_image_as_png_base64") return "data:image/png;base64,UE5H";
    if (cmd === "extract_text_from_image") return { text: "Hallo" };
    return null;
  };
}

function hooks(): ActionHooks & { failures: [string, unknown][]; cleared: number } {
  const state = {
    failures: [] as [string, unknown][],
    cleared: 0,
    clear: () => void state.cleared++,
    failed: (action: string, error: unknown) => void state.failures.push([action, error]),
    settle: async () => {},
    encode: (_canvas: HTMLCanvasElement, format: "png" | "jpeg" = "png") => `${format.toUpperCase()}-BYTES`,
  };
  return state;
}

const canvas = {} as HTMLCanvasElement;
const plain: Composition = { annotated: false, compose: vi.fn(async () => canvas) };
const annotated = (): Composition => ({ annotated: true, compose: vi.fn(async () => canvas) });

type Run = (h: ActionHooks) => Promise<boolean>;
const runs: Record<string, Run> = {
  edit: (h) => editRegion(region, plain, h),
  "edit annotated": (h) => editRegion(region, annotated(), h),
  "quick copy": (h) => copyRegion(region, plain, h),
  "copy annotated": (h) => copyRegion(region, annotated(), h),
  pin: (h) => pinRegion(region, plain, h),
  "pin annotated": (h) => pinRegion(region, annotated(), h),
  save: (h) => saveRegion(region, plain, h, () => 42),
  fullscreen: (h) => captureFullscreen(h),
  window: (h) => captureWindow(window, h),
};

describe("finishing actions", () => {
  it.each([
    ["edit", ["hide_capture_window", "capture_and_crop", "create_editor_window", "close_capture_window"]],
    [
      "edit annotated",
      ["hide_capture_window", "capture_and_crop", "save_temp_screenshot_base64", "create_editor_window", "close_capture_window"],
    ],
    // The back end ends the toast once the clipboard holds the picture.
    ["quick copy", ["hide_capture_window", "show_toast", "quick_capture_copy"]],
    [
      "copy annotated",
      ["hide_capture_window", "show_toast", "capture_and_crop", "copy_screenshot_to_clipboard", "finish_toast", "close_capture_window"],
    ],
    ["pin", ["hide_capture_window", "show_toast", "capture_and_crop", "create_pin_window", "finish_toast", "close_capture_window"]],
    [
      "save",
      ["hide_capture_window", "capture_and_crop", "show_save_dialog", "show_toast", "save_screenshot_base64", "finish_toast", "close_capture_window"],
    ],
    ["fullscreen", ["hide_capture_window", "capture_fullscreen", "create_editor_window", "close_capture_window"]],
    ["window", ["hide_capture_window", "capture_window", "create_editor_window", "close_capture_window"]],
  ])("%s calls its steps in order", async (name, steps) => {
    const calls = installRecorder(answers());
    const h = hooks();
    expect(await runs[name](h)).toBe(true);
    expect(calls.map((c) => c.cmd)).toEqual(steps);
    expect(h.failures).toEqual([]);
    expect(h.cleared).toBe(1);
  });

  it("opens the editor on the composed picture when annotations were drawn, at the region's place", async () => {
    const calls = installRecorder(answers());
    await editRegion(region, annotated(), hooks());
    expect(calls.find((c) => c.cmd === "save_temp_screenshot_base64")?.args).toEqual({ base64: "PNG-BYTES" });
    expect(calls.find((c) => c.cmd === "create_editor_window")?.args).toEqual({
      imagePath: "/tmp/composed.png",
      width: 600,
      height: 400,
      x: 15,
      y: 20,
    });
  });

  it("pins the crop itself without annotations", async () => {
    const calls = installRecorder(answers());
    await pinRegion(region, plain, hooks());
    expect(calls.find((c) => c.cmd === "create_pin_window")?.args).toEqual({
      imagePath: crop.path,
      width: 600,
      height: 400,
      x: 15,
      y: 20,
      originalPath: null,
    });
  });

  // Every step that can fail: the toast (when shown) ends as failed and is
  // never finished, the window comes back, the user is told.
  it.each([
    ["edit", "capture_and_crop", false],
    ["edit annotated", "save_temp_screenshot_base64", false],
    ["edit", "create_editor_window", false],
    ["quick copy", "quick_capture_copy", true],
    ["copy annotated", "capture_and_crop", true],
    ["copy annotated", "copy_screenshot_to_clipboard", true],
    ["pin", "capture_and_crop", true],
    ["pin annotated", "save_temp_screenshot_base64", true],
    ["pin", "create_pin_window", true],
    ["save", "capture_and_crop", false],
    ["save", "save_screenshot_base64", true],
    ["fullscreen", "capture_fullscreen", false],
    ["fullscreen", "create_editor_window", false],
    ["window", "capture_window", false],
  ])("%s failing at %s ends the toast as failed and shows the error", async (name, failing, toastShown) => {
    const calls = installRecorder(answers(failing));
    const h = hooks();
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(await runs[name](h)).toBe(false);
    const names = calls.map((c) => c.cmd);
    expect(names).not.toContain("finish_toast");
    expect(names.includes("close_toast")).toBe(toastShown);
    expect(names).not.toContain("close_capture_window");
    expect(names.at(-1)).toBe("show_capture_window");
    expect(h.failures).toEqual([[name.split(" ")[0] === "quick" ? "copy" : name.split(" ")[0], `${failing} broke`]]);
  });

  it.each([
    ["/home/u/shot.jpg", "save_screenshot_base64", { base64: "JPEG-BYTES", destPath: "/home/u/shot.jpg" }],
    ["/home/u/SHOT.JPEG", "save_screenshot_base64", { base64: "JPEG-BYTES", destPath: "/home/u/SHOT.JPEG" }],
    ["/home/u/shot.webp", "save_screenshot", { srcPath: "/tmp/composed.png", destPath: "/home/u/shot.webp", format: "webp" }],
    ["/home/u/shot.bmp", "save_screenshot_base64", { base64: "PNG-BYTES", destPath: "/home/u/shot.bmp" }],
    ["/home/u/shot", "save_screenshot_base64", { base64: "PNG-BYTES", destPath: "/home/u/shot" }],
  ])("saving to %s encodes by the extension", async (chosen, command, args) => {
    const base = answers();
    const calls = installRecorder((cmd, a) => (cmd === "show_save_dialog" ? chosen : base(cmd, a)));
    await saveRegion(region, plain, hooks(), () => 42);
    expect(calls.find((c) => c.cmd === "show_save_dialog")?.args).toEqual({ defaultName: "screenshot_42.png" });
    expect(calls.find((c) => c.cmd === command)?.args).toEqual(args);
  });

  it("a cancelled save dialog closes the capture without a toast", async () => {
    const base = answers();
    const calls = installRecorder((cmd, a) => (cmd === "show_save_dialog" ? null : base(cmd, a)));
    expect(await saveRegion(region, plain, hooks())).toBe(true);
    await Promise.resolve();
    expect(calls.map((c) => c.cmd)).toEqual(["hide_capture_window", "capture_and_crop", "show_save_dialog", "close_capture_window"]);
  });
});

describe("recogniseRegion", () => {
  it("reads the crop in the interface language's recognition languages", async () => {
    const calls = installRecorder(answers());
    expect(await recogniseRegion(region)).toEqual({ text: "Hallo" });
    expect(calls.find((c) => c.cmd === "extract_text_from_image")?.args).toEqual({ base64: "UE5H", languages: ["zh", "en", "de"] });
  });

  it.each([
    ["an empty result", () => ({ text: "" }), { key: "capture.ocrNoText" }],
    [
      "a failure",
      () => {
        throw "no engine";
      },
      { key: "capture.ocrFailed", detail: "no engine" },
    ],
  ])("answers %s with its text key", async (_name, extract, expected) => {
    const base = answers();
    installRecorder((cmd, a) => (cmd === "extract_text_from_image" ? extract() : base(cmd, a)));
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(await recogniseRegion(region)).toEqual(expected);
  });
});
