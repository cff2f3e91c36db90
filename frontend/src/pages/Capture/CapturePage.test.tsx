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

async function openPage() {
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
      logicalWidth: 40,
      logicalHeight: 30,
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
});
