import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { createI18n } from "../../locales";
import { installFakeBackend, type Harness } from "../../../test/harness";
import CapturePage from "./index";

let harness: Harness;

/** A raw frame: an 8-byte header, then RGBA pixels of one colour with a red top-left pixel. */
function rawFrame(width: number, height: number): ArrayBuffer {
  const bytes = new Uint8Array(8 + width * height * 4);
  new DataView(bytes.buffer).setUint32(0, width, true);
  new DataView(bytes.buffer).setUint32(4, height, true);
  for (let i = 8; i < bytes.length; i += 4) bytes.set([0, 0, 0, 255], i);
  bytes.set([255, 0, 0, 255], 8);
  return bytes.buffer;
}

beforeEach(() => {
  harness = installFakeBackend({}, {}, "capture");
  if (!harness.backend.state.windows.includes("capture")) harness.backend.state.windows.push("capture");
  vi.spyOn(console, "info").mockImplementation(() => {});
  vi.stubGlobal(
    "fetch",
    vi.fn(async () => ({ ok: true, status: 200, arrayBuffer: async () => rawFrame(40, 30) })),
  );
  // jsdom has no ImageData; the page only hands it to the canvas.
  vi.stubGlobal(
    "ImageData",
    class {
      constructor(
        public data: Uint8ClampedArray,
        public width: number,
        public height: number,
      ) {}
    },
  );
});
afterEach(() => vi.unstubAllGlobals());

async function openPage(logicalWidth = 40, logicalHeight = 30) {
  vi.stubGlobal(
    "fetch",
    vi.fn(async () => ({ ok: true, status: 200, arrayBuffer: async () => rawFrame(logicalWidth, logicalHeight) })),
  );
  render(
    <I18nextProvider i18n={createI18n("en")}>
      <CapturePage />
    </I18nextProvider>,
  );
  await waitFor(() => expect(harness.transport.calls.map((c) => c.cmd)).toContain("get_capture_config"));
  act(() =>
    harness.hub.deliver("capture-background-ready", {
      path: "/c/frame.raw",
      format: "raw",
      logicalWidth,
      logicalHeight,
      scale: 1,
    }),
  );
  await waitFor(() => expect(document.querySelector(".mq-capture-background canvas")).not.toBeNull());
  return screen.getByTestId("capture-page");
}

function drag(page: HTMLElement, from: [number, number], to: [number, number]) {
  fireEvent.mouseDown(page, { button: 0, clientX: from[0], clientY: from[1] });
  fireEvent.mouseMove(page, { clientX: to[0], clientY: to[1] });
  fireEvent.mouseUp(page, { clientX: to[0], clientY: to[1] });
}

describe("capture page", () => {
  it("reads the frame's colour under the pointer and switches notation with Shift", async () => {
    const page = await openPage();
    fireEvent.mouseMove(page, { clientX: 0.5, clientY: 0.5 });
    await screen.findByText("#FF0000");
    fireEvent.keyDown(window, { key: "Shift", shiftKey: true });
    await screen.findByText("rgb(255, 0, 0)");
    fireEvent.mouseMove(page, { clientX: 5, clientY: 5 });
    await screen.findByText("rgb(0, 0, 0)");
  });

  it("leaves a drag under 10 px selecting: no toolbar, and Enter does nothing", async () => {
    const page = await openPage();
    drag(page, [5, 5], [14, 25]);
    fireEvent.keyDown(window, { key: "Enter" });
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(screen.queryByTestId("capture-toolbar")).toBeNull();
    expect(harness.transport.calls.map((c) => c.cmd)).not.toContain("capture_and_crop");
  });

  it("copies a region without annotations through the back end's quick copy, which ends the toast itself", async () => {
    const page = await openPage();
    drag(page, [2.4, 3.6], [32.6, 23.4]);
    fireEvent.click(await screen.findByLabelText("Copy to Clipboard"));
    await waitFor(() => expect(harness.backend.state.capture.calls.map((c) => c.command)).toContain("quick_capture_copy"));
    const copy = harness.backend.state.capture.calls.find((c) => c.command === "quick_capture_copy");
    expect(copy?.region).toEqual({ x: 2, y: 4, width: 30, height: 20 });
    expect(harness.backend.state.small.toast).toEqual({ status: "loading", action: "copy" });
    expect(JSON.parse(localStorage.getItem("capture_last_selection")!)).toEqual({ startX: 2.4, startY: 3.6, endX: 32.6, endY: 23.4 });
  });

  it("shows a failed copy and brings the window back", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    vi.spyOn(document, "hasFocus").mockReturnValue(true);
    harness.backend.state.capture.failing.quick_capture_copy = "No active capture session";
    const page = await openPage();
    drag(page, [2, 2], [30, 20]);
    fireEvent.click(await screen.findByLabelText("Copy to Clipboard"));
    expect(await screen.findByText("Copy failed: No active capture session")).toBeTruthy();
    expect(harness.backend.state.small.toast?.status).toBe("error");
    expect(harness.backend.state.capture.calls.at(-1)?.command).toBe("show_capture_window");
  });

  it("Ctrl+A leaves the selection alone and opens the whole monitor in the editor", async () => {
    const page = await openPage();
    drag(page, [2, 2], [30, 20]);
    fireEvent.keyDown(window, { key: "a", ctrlKey: true });
    await waitFor(() => expect(harness.backend.state.capture.calls.map((c) => c.command)).toContain("create_editor_window"));
    expect(harness.backend.state.capture.calls.find((c) => c.command === "create_editor_window")).toMatchObject({ x: 0, y: 0 });
    expect(localStorage.getItem("capture_selection_history")).toBeNull();
  });

  it("records a GIF of a region of at least 50 × 50 from a panel beside it; Stop ends the capture, the back end opens the editor", async () => {
    const page = await openPage(400, 300);
    drag(page, [200, 150], [249, 240]);
    expect((await screen.findByLabelText("GIF Recording")).closest("button")?.disabled).toBe(true);
    drag(page, [10, 10], [110, 90]);
    await waitFor(() => expect(screen.getByLabelText("GIF Recording").closest("button")?.disabled).toBe(false));
    fireEvent.click(screen.getByLabelText("GIF Recording"));
    await screen.findByTestId("capture-recording");
    await waitFor(() => expect(harness.backend.state.capture.calls.map((c) => c.command)).toContain("start_gif_recording"));
    const start = harness.backend.state.capture.calls.find((c) => c.command === "start_gif_recording");
    expect(start?.config).toEqual({ region: { x: 10, y: 10, width: 100, height: 80 }, fps: 10, quality: 10, show_cursor: false });
    // The panel's window goes below the region, off it.
    await waitFor(() => expect(harness.backend.state.windowOps.map((o) => o.command)).toContain("set_focus"));
    expect(harness.backend.state.windowOps.find((o) => o.command === "set_size")).toMatchObject({ value: { width: 360, height: 44 } });
    const placed = harness.backend.state.windowOps.find((o) => o.command === "set_position");
    expect((placed?.value as { y: number }).y).toBeGreaterThanOrEqual(90);
    await screen.findByText("4 Frames", {}, { timeout: 2000 });
    fireEvent.click(screen.getByLabelText("Pause"));
    await screen.findByLabelText("Resume");
    fireEvent.click(screen.getByLabelText("Stop Recording"));
    await waitFor(() => expect(harness.backend.state.capture.calls.map((c) => c.command)).toContain("close_capture_window"));
    const commands = harness.backend.state.capture.calls.map((c) => c.command);
    expect(commands).toContain("stop_gif_recording");
    expect(commands).not.toContain("create_editor_window");
    expect(harness.backend.state.capture.editors).toBe(1);
  });

  it("Escape while recording cancels it and ends the capture", async () => {
    const page = await openPage(400, 300);
    drag(page, [10, 10], [110, 90]);
    fireEvent.keyDown(window, { key: "g" });
    await screen.findByTestId("capture-recording");
    fireEvent.keyDown(window, { key: "Escape" });
    await waitFor(() => expect(harness.backend.state.capture.calls.map((c) => c.command)).toContain("close_capture_window"));
    const commands = harness.backend.state.capture.calls.map((c) => c.command);
    expect(commands.indexOf("cancel_gif_recording")).toBeGreaterThan(commands.indexOf("start_gif_recording"));
    expect(commands).not.toContain("stop_gif_recording");
    expect(harness.backend.state.capture.recording).toBeNull();
  });

  it.each([
    ["opens the editor on the stitched picture", null, "close_capture_window"],
    ["comes back selecting with the error shown", "Capture failed: BadMatch", "show_capture_window"],
  ])("a scrolling capture %s", async (_, failure, last) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    vi.spyOn(document, "hasFocus").mockReturnValue(true);
    if (failure) harness.backend.state.capture.failing.auto_scroll_capture = failure;
    const page = await openPage(400, 300);
    drag(page, [10, 10], [110, 110]);
    fireEvent.keyDown(window, { key: "l" });
    await waitFor(() => expect(harness.backend.state.capture.calls.at(-1)?.command).toBe(last));
    const scroll = harness.backend.state.capture.calls.find((c) => c.command === "auto_scroll_capture");
    expect(scroll?.config).toEqual({ region: { x: 10, y: 10, width: 100, height: 100 }, scroll_amount: 70, scroll_delay: 400, max_scrolls: 30 });
    if (failure) {
      expect(await screen.findByText(`Scrolling Capture: ${failure}`)).toBeTruthy();
      expect(screen.queryByTestId("capture-toolbar")).toBeNull();
    } else {
      expect(harness.backend.state.capture.calls.find((c) => c.command === "create_editor_window")).toMatchObject({
        imagePath: "/captures/scroll_1.png",
        width: 300,
        height: 900,
        x: 0,
        y: 0,
      });
    }
  });

  it("a close names the frame the page was shown, so that it never ends a newer capture", async () => {
    await openPage();
    fireEvent.keyDown(window, { key: "Escape" });
    await waitFor(() => expect(harness.backend.state.capture.calls.at(-1)?.command).toBe("close_capture_window"));
    expect(harness.backend.state.capture.calls.at(-1)).toMatchObject({ restore: false, framePath: "/c/frame.raw" });
  });
});
