import { screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import Capture from ".";
import { defaultCaptureConfig, defaultConfig } from "../../../../test/fake-table.mjs";
import { button, choose, click, closeOverlays, renderPanel, shown } from "../../../../test/settings";

afterEach(closeOverlays);
beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

const paddle = { ...defaultCaptureConfig(), ocrProvider: "paddle" as const };

describe("screenshot panel", () => {
  it("stores RGB as the picker's format and leaves the pin group as it is", async () => {
    const stored = { ...defaultCaptureConfig(), pin: { alwaysOnTop: false, showToolbarOnHover: true } };
    const panel = await renderPanel(Capture, { captureConfig: stored });
    panel.forget();
    await click(screen.getByRole("radio", { name: "RGB" }));
    expect(panel.commands()).toEqual([["set_capture_config", { config: { ...stored, colorPicker: { defaultFormat: "rgb" } } }]]);
  });

  it("shows the model rows only for the local models, and hides them without touching the model size", async () => {
    const panel = await renderPanel(Capture);
    expect(screen.queryByText("Model Version")).toBeNull();
    await choose("ocrProvider", "PaddleOCR");
    expect(screen.getByText("Model Version")).toBeTruthy();
    panel.forget();
    await choose("ocrProvider", "Auto (Platform Native)");
    expect(screen.queryByText("Model Version")).toBeNull();
    expect(panel.commands()).toEqual([["set_capture_config", { config: defaultCaptureConfig() }]]);
  });

  it("changes only the model size in a record read afresh", async () => {
    const panel = await renderPanel(Capture, { captureConfig: paddle });
    panel.backend.state.config.giteeToken = "gitee_changed_elsewhere";
    panel.forget();
    await choose("modelVersion", "Mobile");
    expect(panel.commands().map(([cmd]) => cmd)).toEqual(["get_config", "set_config"]);
    expect(panel.argsOf("set_config")[0].config).toEqual({
      ...defaultConfig(),
      giteeToken: "gitee_changed_elsewhere",
      ocrModelConfig: { ...defaultConfig().ocrModelConfig, paddleModelVersion: "mobile" },
    });
    expect(shown()).toContain("Model version updated");
  });

  it("falls back to the platform engine when the local models cannot run", async () => {
    const panel = await renderPanel(Capture, { captureConfig: paddle, paddleSupported: false });
    expect(panel.backend.state.captureConfig.ocrProvider).toBe("auto");
  });

  it("shows a capture save the back end refuses and keeps the stored value", async () => {
    await renderPanel(Capture, {}, {
      set_capture_config: () => {
        throw "Database error: disk full";
      },
    });
    await click(screen.getByRole("switch", { name: "alwaysOnTop" }));
    expect(shown()).toContain("Database error: disk full");
    expect((screen.getByRole("switch", { name: "alwaysOnTop" }) as HTMLInputElement).checked).toBe(true);
  });

  it("shows a model command that is not there yet as an error", async () => {
    // An unknown command: the shell answers "Command … not found".
    await renderPanel(Capture, { captureConfig: paddle }, { download_ocr_models: undefined as never });
    await click(button("Download"));
    expect(shown()).toContain("Failed to download models: Command download_ocr_models not found");
  });
});
