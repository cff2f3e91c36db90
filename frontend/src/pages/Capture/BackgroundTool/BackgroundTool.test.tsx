import { describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { createI18n } from "../../../locales";
import { installFakeBackend } from "../../../../test/harness";
import BackgroundTool from "./index";
import { CUSTOM_SIZES_KEY, SETTINGS_KEY } from "./settings";

function picture(width: number, height: number): HTMLImageElement {
  const image = new Image();
  Object.defineProperty(image, "naturalWidth", { value: width });
  Object.defineProperty(image, "naturalHeight", { value: height });
  return image;
}

const PNG = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

function openEditor(prepare?: (harness: ReturnType<typeof installFakeBackend>) => void) {
  const harness = installFakeBackend({}, {}, "editor_1");
  harness.backend.state.windows.push("editor_1");
  prepare?.(harness);
  render(
    <I18nextProvider i18n={createI18n("en")}>
      <BackgroundTool image={picture(300, 200)} originalPath="/c/crop.lz4" label="editor_1" />
    </I18nextProvider>,
  );
  return harness;
}

describe("editing surface", () => {
  it("keeps a chosen background image by its path and fit, never as image data", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const harness = openEditor();
    harness.backend.state.files.set("/pictures/beach.png", PNG);
    harness.backend.state.capture.openDialogAnswer = "/pictures/beach.png";
    fireEvent.click(screen.getByText("Select Image"));
    await waitFor(() => expect(JSON.parse(localStorage.getItem(SETTINGS_KEY) ?? "{}").customImage).toBeDefined(), {
      timeout: 2000,
    });
    const stored = JSON.parse(localStorage.getItem(SETTINGS_KEY)!);
    expect(stored.customImage).toEqual({ path: "/pictures/beach.png", fit: "cover" });
    expect(stored.preset).toBeNull();
    expect(localStorage.getItem(SETTINGS_KEY)).not.toContain("data:");
  });

  it("shows the back end's preset thumbnails by asset URL, one request after another, and the CSS value where none shows", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const harness = openEditor((h) => (h.backend.state.capture.thumbnailsMissing = ["rain"]));
    const thumb = (name: string) => screen.getByRole("button", { name }).querySelector("img");
    await waitFor(() => expect(thumb("Sky")).not.toBeNull());
    expect(thumb("Cool")!.getAttribute("src")).toBe(`fake-asset://${encodeURIComponent("/thumbnails/cool_120.png")}`);
    const calls = harness.backend.state.capture.calls.filter((c) => c.command === "get_background_thumbnail_path");
    expect(calls.filter((c) => c.size === 120).map((c) => (c.config as { presetId: string }).presetId)).toEqual([
      "desktop", "cool", "nice", "morning", "bright", "love", "rain", "sky",
    ]);
    expect(calls[1].config).toEqual({
      presetId: "cool",
      presetType: "gradient",
      presetValue: "linear-gradient(135deg, #2193b0 0%, #6dd5ed 100%)",
      customColor: "#667eea",
      customGradient: null,
      customImageUrl: null,
    });
    // None made: the button keeps its own CSS value.
    expect(thumb("Rain")).toBeNull();
    expect(screen.getByRole("button", { name: "Rain" }).style.background).toContain("linear-gradient");
    // One that fails to show is dropped the same way.
    fireEvent.error(thumb("Love")!);
    expect(thumb("Love")).toBeNull();
    expect(screen.getByRole("button", { name: "Love" }).style.background).toContain("linear-gradient");
    expect(errors).not.toHaveBeenCalled();
  });

  it("asks the style presets' swatches, and a saved preset's once, leaving out one the back end fails", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const harness = openEditor();
    const asked = () => harness.backend.state.capture.calls.filter((c) => c.command === "get_background_thumbnail_path" && c.size === 20);
    await waitFor(() => expect(asked()).toHaveLength(8));
    fireEvent.click(screen.getAllByRole("combobox")[0]);
    const option = (name: string) => screen.getAllByText(name).map((el) => el.closest(".mq-editor-preset-option")).find(Boolean)!;
    await waitFor(() =>
      expect(option("Ocean").querySelector("img")?.getAttribute("src")).toBe(`fake-asset://${encodeURIComponent("/thumbnails/rain_20.png")}`),
    );
    harness.backend.state.capture.failing.get_background_thumbnail_path = "renderer down";
    fireEvent.click(screen.getByRole("button", { name: "Save current" }));
    fireEvent.change(await screen.findByPlaceholderText("Preset name..."), { target: { value: "Mine" } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(asked()).toHaveLength(9));
    expect(errors).toHaveBeenCalledWith(expect.stringMatching(/^\[BackgroundTool\] Error getting thumbnail for \{/), "renderer down");
    fireEvent.click(screen.getAllByRole("combobox")[0]);
    expect(option("★ Mine").querySelector("img")).toBeNull();
    // Saving another preset of the same look asks nothing more.
    fireEvent.click(screen.getByRole("button", { name: "Save current" }));
    fireEvent.change(await screen.findByPlaceholderText("Preset name..."), { target: { value: "Again" } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await act(() => new Promise((r) => setTimeout(r, 20)));
    expect(asked()).toHaveLength(9);
  });

  it("previews the background image by its fit, reads it once, and drops it when it cannot be shown", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const harness = openEditor();
    harness.backend.state.files.set("/pictures/beach.png", PNG);
    harness.backend.state.capture.openDialogAnswer = "/pictures/beach.png";
    fireEvent.click(screen.getByText("Select Image"));
    const preview = () => screen.getByTestId("image-fit-preview").firstElementChild as HTMLElement;
    await waitFor(() => expect(preview().style.backgroundImage).toContain(`data:image/png;base64,${PNG}`));
    expect(preview().style.backgroundSize).toBe("cover");
    const fit = screen.getAllByRole("combobox")[1];
    for (const [label, size, repeat] of [
      ["Fill - Fill (stretch to fill)", "100% 100%", "no-repeat"],
      ["Repeat - Repeat", "auto", "repeat"],
      ["Contain - Contain (maintain aspect ratio, may have blank space)", "contain", "no-repeat"],
    ]) {
      fireEvent.click(fit);
      fireEvent.click(await screen.findByText(label));
      await waitFor(() => expect([preview().style.backgroundSize, preview().style.backgroundRepeat]).toEqual([size, repeat]));
    }
    const reads = () => harness.backend.state.capture.calls.filter((c) => c.command === "read_image_as_png_base64");
    expect(reads()).toHaveLength(1);
    // The picture cannot be shown: it is dropped and the default background is back.
    fireEvent.error(screen.getByTestId("image-fit-preview").querySelector("img")!);
    expect(screen.queryByTestId("image-fit-preview")).toBeNull();
    expect(screen.getByRole("button", { name: "Cool" }).className).toContain("mq-editor-preset-current");
    // A file that cannot be read is dropped the same way, and said so in the log.
    harness.backend.state.capture.openDialogAnswer = "/pictures/gone.png";
    fireEvent.click(screen.getByText("Select Image"));
    await waitFor(() => expect(errors).toHaveBeenCalledWith("[BackgroundTool] Failed to load image:", expect.anything()));
    await waitFor(() => expect(screen.getByRole("button", { name: "Cool" }).className).toContain("mq-editor-preset-current"));
    expect(screen.queryByTestId("image-fit-preview")).toBeNull();
  });

  it("zooms by the wheel in steps of 10 %, 5 % with Ctrl, between 10 % and 500 %", async () => {
    openEditor();
    const area = document.querySelector(".mq-editor-area")!;
    const label = () => document.querySelector(".mq-editor-zoom")!.textContent;
    expect(label()).toBe("50%"); // the fit before the area is measured
    act(() => void fireEvent.wheel(area, { deltaY: -1 }));
    expect(label()).toBe("55%");
    act(() => void fireEvent.wheel(area, { deltaY: 1, ctrlKey: true }));
    expect(label()).toBe("52%");
    for (let i = 0; i < 40; i++) act(() => void fireEvent.wheel(area, { deltaY: 1 }));
    expect(label()).toBe("10%");
    for (let i = 0; i < 60; i++) act(() => void fireEvent.wheel(area, { deltaY: -1 }));
    expect(label()).toBe("500%");
  });

  it("closes on Escape, but not while typing the watermark", async () => {
    const harness = openEditor();
    fireEvent.click(screen.getByText("Show watermark"));
    const field = await screen.findByPlaceholderText("Watermark text...");
    fireEvent.keyDown(field, { key: "Escape" });
    expect(harness.backend.state.capture.calls.map((c) => c.command)).not.toContain("close_editor_window");
    fireEvent.keyDown(document.body, { key: "Escape" });
    await waitFor(() => expect(harness.backend.state.capture.calls.map((c) => c.command)).toContain("close_editor_window"));
  });

  it("draws a picked #667eea, which an unset custom colour (the same value) never does", async () => {
    openEditor();
    const custom = screen.getByRole("button", { name: "Custom Background Color" });
    expect(custom.className).toContain("mq-editor-checker");
    fireEvent.click(custom);
    fireEvent.click(await screen.findByRole("button", { name: "#667eea" }));
    expect(custom.className).not.toContain("mq-editor-checker");
    await waitFor(() => expect(JSON.parse(localStorage.getItem(SETTINGS_KEY) ?? "{}").customColorSet).toBe(true), { timeout: 2000 });
    expect(JSON.parse(localStorage.getItem(SETTINGS_KEY)!).preset).toEqual({ id: "custom", name: "Custom", type: "solid", value: "#667eea" });
  });

  it("widens the canvas to a chosen ratio", async () => {
    openEditor();
    const canvas = () => screen.getByTestId("editor-canvas");
    // 300 x 200 with 48 px padding: 396 x 296.
    expect([canvas().style.width, canvas().style.height]).toEqual(["396px", "296px"]);
    fireEvent.click(screen.getByRole("button", { name: "16:9" }));
    expect([canvas().style.width, canvas().style.height]).toEqual(["526px", "296px"]);
    fireEvent.click(screen.getByRole("button", { name: "Auto" }));
    expect(canvas().style.width).toBe("396px");
  });

  it("adds a custom size from its dialog, applies its ratio, and deletes it by right-click", async () => {
    localStorage.setItem(CUSTOM_SIZES_KEY, JSON.stringify([{ id: "300x100", width: 300, height: 100 }]));
    openEditor();
    const canvas = () => screen.getByTestId("editor-canvas").style;
    const stored = () => JSON.parse(localStorage.getItem(CUSTOM_SIZES_KEY)!).map((s: { id: string }) => s.id);
    // A social size fills the dialog's fields.
    fireEvent.click(screen.getByRole("button", { name: "Instagram" }));
    fireEvent.click(screen.getByRole("button", { name: "Custom..." }));
    const width = await screen.findByLabelText("Width");
    expect([(width as HTMLInputElement).value, (screen.getByLabelText("Height") as HTMLInputElement).value]).toEqual(["1080", "1080"]);
    const save = () => screen.getByRole("button", { name: "Save as Preset" });
    fireEvent.change(width, { target: { value: "8001" } });
    expect(save().hasAttribute("disabled") || save().getAttribute("aria-disabled") === "true").toBe(true);
    expect(screen.getByTestId("custom-size-ratio").textContent).toBe("Ratio:–");
    fireEvent.change(width, { target: { value: "1620" } });
    expect(screen.getByTestId("custom-size-ratio").textContent).toBe("Ratio:1.50");
    fireEvent.click(save());
    expect(stored()).toEqual(["300x100", "1620x1080"]);
    // 300 x 200 with 48 px padding, 396 x 296, widened to 3:2.
    expect([canvas().width, canvas().height]).toEqual(["444px", "296px"]);
    // The same size again is not added twice.
    fireEvent.click(screen.getByRole("button", { name: "Custom..." }));
    fireEvent.click(save());
    expect(stored()).toEqual(["300x100", "1620x1080"]);
    // Deleting the applied size falls back to no ratio; deleting another keeps it.
    fireEvent.click(screen.getByRole("button", { name: "300×100" }));
    expect(canvas().width).toBe("888px");
    fireEvent.contextMenu(screen.getByRole("button", { name: "1620×1080" }));
    expect(canvas().width).toBe("888px");
    fireEvent.contextMenu(screen.getByRole("button", { name: "300×100" }));
    expect(stored()).toEqual([]);
    expect(screen.queryByRole("button", { name: "300×100" })).toBeNull();
    expect(canvas().width).toBe("396px");
    await waitFor(() => expect(JSON.parse(localStorage.getItem(SETTINGS_KEY) ?? "{}").ratio).toBe("auto"), { timeout: 2000 });
  });

  it("adds a window frame's bar to the canvas, with its title field for a terminal", async () => {
    openEditor();
    fireEvent.click(screen.getByRole("button", { name: "Terminal" }));
    expect(screen.getByTestId("editor-canvas").style.height).toBe("328px");
    expect(screen.getByPlaceholderText("Terminal")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "✗" }));
    expect(screen.getByTestId("editor-canvas").style.height).toBe("296px");
  });

  it("applies a style preset, keeps its delete disabled, and saves and deletes a preset of the user's", async () => {
    openEditor();
    const combobox = screen.getAllByRole("combobox")[0];
    fireEvent.click(combobox);
    fireEvent.click(await screen.findByText("Twitter Ready"));
    // Its 16:9-like Twitter shape: 1200 x 675 around 396 x 296.
    await waitFor(() => expect(screen.getByTestId("editor-canvas").style.width).toBe("526px"));
    const remove = screen.getByRole("button", { name: "Delete preset" });
    expect(remove.hasAttribute("disabled") || remove.getAttribute("aria-disabled") === "true").toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Save current" }));
    fireEvent.change(await screen.findByPlaceholderText("Preset name..."), { target: { value: "  Mine " } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    const stored = JSON.parse(localStorage.getItem("backgroundTool_userPresets")!);
    expect(stored.map((p: { name: string }) => p.name)).toEqual(["Mine"]);
    expect(stored[0].settings.ratio).toBe("social:Twitter");
    fireEvent.click(screen.getByRole("button", { name: "Delete preset" }));
    expect(JSON.parse(localStorage.getItem("backgroundTool_userPresets")!)).toEqual([]);
  });

  it("pans with the middle button, and with the left one while Space is held", async () => {
    openEditor();
    const area = screen.getByTestId("editor-area");
    // The pan as [x, y] from the stage's transform (a zero y may be left out).
    const stage = () => {
      const m = /translate\((-?[\d.]+)px(?:, (-?[\d.]+)px)?\)/.exec((document.querySelector(".mq-editor-stage") as HTMLElement).style.transform);
      return [Number(m?.[1]), Number(m?.[2] ?? 0)];
    };
    fireEvent.mouseDown(area, { button: 1, clientX: 100, clientY: 100 });
    fireEvent.mouseMove(area, { clientX: 130, clientY: 90 });
    fireEvent.mouseUp(area);
    expect(stage()).toEqual([30, -10]);
    fireEvent.mouseDown(area, { button: 0, clientX: 0, clientY: 0 });
    fireEvent.mouseMove(area, { clientX: 50, clientY: 50 });
    expect(stage()).toEqual([30, -10]); // the left button alone draws, it does not pan
    fireEvent.mouseUp(area);
    act(() => void fireEvent.keyDown(window, { code: "Space", key: " " }));
    fireEvent.mouseDown(area, { button: 0, clientX: 0, clientY: 0 });
    fireEvent.mouseMove(area, { clientX: -20, clientY: 10 });
    expect(stage()).toEqual([10, 0]);
    act(() => void fireEvent.keyUp(window, { code: "Space", key: " " }));
    fireEvent.click(document.querySelector(".mq-editor-zoom")!);
    expect(stage()).toEqual([0, 0]);
  });

  it("moves the floating toolbar by its grip until the button is released", async () => {
    openEditor();
    const area = screen.getByTestId("editor-area");
    const toolbar = () => document.querySelector(".mq-editor-toolbar") as HTMLElement;
    fireEvent.mouseDown(screen.getByTestId("toolbar-grip"), { clientX: 30, clientY: 105 });
    fireEvent.mouseMove(area, { clientX: 230, clientY: 55 });
    fireEvent.mouseUp(area);
    fireEvent.mouseMove(area, { clientX: 400, clientY: 400 });
    expect([toolbar().style.left, toolbar().style.top]).toEqual(["220px", "50px"]);
  });
});
