import { describe, expect, it, vi } from "vitest";
import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { MemoryRouter } from "react-router-dom";
import { I18nextProvider } from "react-i18next";
import { createI18n } from "../../locales";
import { installFakeBackend, installRecorder } from "../../../test/harness";
import { copyPin, editPin, readPinParams, savePin } from "./actions";
import PinPage from "./index";

const pin = (query: string) => readPinParams(query, "pin_1");

describe("pin actions", () => {
  it("reads the query, numbers that are no numbers as 0", () => {
    expect(pin("?path=%2Ftmp%2Fa%20b.lz4&width=400&height=x&x=15")).toEqual({
      label: "pin_1",
      path: "/tmp/a b.lz4",
      originalPath: "",
      width: 400,
      height: 0,
      x: 15,
      y: 0,
    });
  });

  it.each([
    [0, null],
    [15, 15],
  ])("edits a pin at x %s with x %s, then closes it", async (x, sent) => {
    const calls = installRecorder();
    await editPin(pin(`?path=/tmp/a.png&width=40&height=30&x=${x}&y=0`));
    expect(calls).toEqual([
      { cmd: "create_editor_window", args: { imagePath: "/tmp/a.png", width: 40, height: 30, x: sent, y: null } },
      { cmd: "close_pin_window", args: { label: "pin_1" } },
    ]);
  });

  it("edits the original picture, and retries with the shown one when that fails", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    vi.spyOn(console, "info").mockImplementation(() => {});
    const calls = installRecorder((cmd, args) => {
      if (cmd === "create_editor_window" && args.imagePath === "/orig.png") throw "gone";
    });
    await editPin(pin("?path=/tmp/a.png&originalPath=%2Forig.png&width=40&height=30"));
    expect(calls.map((c) => [c.cmd, c.args.imagePath])).toEqual([
      ["create_editor_window", "/orig.png"],
      ["create_editor_window", "/tmp/a.png"],
      ["close_pin_window", undefined],
    ]);
  });

  it.each([
    ["/home/u/p.jpg", "jpeg"],
    ["/home/u/p.webp", "webp"],
    ["/home/u/p.png", "png"],
  ])("saves a capture to %s as %s", async (chosen, format) => {
    const calls = installRecorder((cmd) => (cmd === "show_save_dialog" ? chosen : null));
    expect(await savePin(pin("?path=/c/crop.lz4"), () => 7)).toBe(true);
    expect(calls.map((c) => c.cmd)).toEqual(["show_save_dialog", "show_toast", "save_screenshot", "finish_toast"]);
    expect(calls[0].args).toEqual({ defaultName: "pin_7.png" });
    expect(calls[2].args).toEqual({ srcPath: "/c/crop.lz4", destPath: chosen, format });
  });

  it.each([
    ["copy", "copy_screenshot_to_clipboard", () => copyPin(pin("?path=/c/a.png"))],
    ["save", "save_screenshot", () => savePin(pin("?path=/c/a.png"))],
  ])("a failed %s ends its toast as failed and rejects", async (action, failing, run) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const calls = installRecorder((cmd) => {
      if (cmd === failing) throw "disk full";
      if (cmd === "show_save_dialog") return "/x.png";
      if (cmd === "read_image_as_png_base64") return "data:image/png;base64,AAAA";
      return null;
    });
    await expect(run()).rejects.toBe("disk full");
    const names = calls.map((c) => c.cmd);
    expect(names).toContain("close_toast");
    expect(names).not.toContain("finish_toast");
    expect(calls.find((c) => c.cmd === "show_toast")?.args).toEqual({ action });
  });
});

function renderPin(query: string, pinConfig = { alwaysOnTop: true, showToolbarOnHover: true }) {
  const harness = installFakeBackend({}, {}, "pin_3");
  harness.backend.state.captureConfig.pin = pinConfig;
  render(
    <I18nextProvider i18n={createI18n("en")}>
      <MemoryRouter initialEntries={[`/pin${query}`]}>
        <PinPage />
      </MemoryRouter>
    </I18nextProvider>,
  );
  return harness;
}

describe("pin page", () => {
  it("turns always-on-top off at start when the setting says so, and shows the toggle off", async () => {
    const { transport } = renderPin("?path=%2Ftmp%2Fa.png&width=40&height=30", { alwaysOnTop: false, showToolbarOnHover: false });
    await waitFor(() =>
      expect(transport.calls).toContainEqual({
        cmd: "set_pin_window_always_on_top",
        args: { label: "pin_3", alwaysOnTop: false },
        label: "pin_3",
      }),
    );
    expect((await screen.findByLabelText("Pin")).className).toContain("mq-pin-not-on-top");
    expect(document.querySelector("img")?.getAttribute("src")).toBe(`fake-asset://${encodeURIComponent("/tmp/a.png")}`);
  });

  it("offers no Edit without a size, and Ctrl+R does nothing", async () => {
    const { transport } = renderPin("?path=%2Ftmp%2Fa.png&width=0&height=30");
    await screen.findByLabelText("Copy");
    expect(screen.queryByLabelText("Edit")).toBeNull();
    fireEvent.keyDown(window, { key: "r", ctrlKey: true });
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(transport.calls.map((c) => c.cmd)).not.toContain("create_editor_window");
  });

  it("shows a failed copy in the window", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { transport } = renderPin("?path=%2Ftmp%2Fa.png&width=40&height=30");
    await screen.findByLabelText("Edit");
    fireEvent.keyDown(window, { key: "c", ctrlKey: true });
    expect(await screen.findByText(/Copy failed: .*/)).toBeTruthy();
    expect(transport.calls.map((c) => c.cmd)).toContain("close_toast");
  });
});
