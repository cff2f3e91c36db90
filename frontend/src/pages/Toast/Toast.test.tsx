import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { I18nextProvider } from "react-i18next";
import { MemoryRouter } from "react-router-dom";
import ToastPage from ".";
import { createI18n } from "../../locales";
import { installFakeBackend, type Harness } from "../../../test/harness";
import type { FakeTable } from "../../bridge/fake";

let harness: Harness;
const closes = () => harness.transport.calls.filter((c) => c.cmd === "plugin:window|close");
const text = () => document.querySelector(".mq-toast-text")!.textContent;
const status = () => document.querySelector(".mq-toast")!.getAttribute("data-status");
const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

function renderToast(route: string, extra: FakeTable = {}) {
  harness = installFakeBackend({}, extra, "toast");
  harness.backend.state.windows.push("toast");
  harness.backend.state.small.toast = { status: "loading", action: "x" };
  render(
    <I18nextProvider i18n={createI18n("en")}>
      <MemoryRouter initialEntries={[route]}>
        <ToastPage />
      </MemoryRouter>
    </I18nextProvider>,
  );
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => vi.useRealTimers());

describe("Toast page", () => {
  it.each([
    ["/toast", "Copying...", "success", "Copied"],
    ["/toast?action=ocr", "Recognizing...", "success", "Recognition complete"],
    ["/toast?action=pin", "Creating pin...", "error", "Pin failed"],
    ["/toast?action=save", "Saving...", "error", "Save failed"],
  ])("%s shows %j, then how the action ended, then fades and closes", async (route, loading, end, ended) => {
    renderToast(route);
    await advance(300);
    expect(text()).toBe(loading);
    expect(status()).toBe("loading");
    harness.backend.state.small.toast!.status = end;
    await advance(100);
    expect(text()).toBe(ended);
    expect(document.querySelector(`[data-icon="${end}"]`)).toBeTruthy();
    await advance(800);
    expect(status()).toBe("fadeout");
    expect(text()).toBe(ended);
    expect(closes()).toEqual([]);
    await advance(800);
    expect(closes()).toHaveLength(1);
    expect(closes()[0].args).toEqual({ label: "toast" });
    const polls = harness.transport.calls.filter((c) => c.cmd === "get_toast_state").length;
    await advance(1000);
    expect(harness.transport.calls.filter((c) => c.cmd === "get_toast_state")).toHaveLength(polls);
  });

  it("fades out after 10 s when the action never ends, polling on through errors", async () => {
    let failures = 3;
    renderToast("/toast?action=copy", {
      get_toast_state: () => {
        if (failures-- > 0) throw "state lock poisoned";
        return { status: "loading", action: "copy" };
      },
    });
    await advance(9_900);
    expect(status()).toBe("loading");
    expect(console.error).toHaveBeenCalledWith("[Toast] Poll error:", "state lock poisoned");
    expect(console.error).toHaveBeenCalledTimes(3);
    await advance(100);
    expect(status()).toBe("fadeout");
    expect(screen.getByText("Copied")).toBeTruthy();
    await advance(799);
    expect(closes()).toEqual([]);
    await advance(1);
    expect(closes()).toHaveLength(1);
  });
});
