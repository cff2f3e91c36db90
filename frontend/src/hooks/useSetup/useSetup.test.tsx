import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { I18nextProvider } from "react-i18next";
import { delayAfterAttempt, SetupProvider, useSetup } from ".";
import { createI18n } from "../../locales";
import { installFakeBackend, installRecorder } from "../../../test/harness";

function Page() {
  const { backendReady } = useSetup();
  return <p>page {String(backendReady)}</p>;
}

const renderGate = () =>
  render(
    <I18nextProvider i18n={createI18n("en")}>
      <SetupProvider>
        <Page />
      </SetupProvider>
    </I18nextProvider>,
  );

// Lets the pending call and its state updates settle without moving the clock.
const settle = () => act(async () => {});

describe("readiness gate", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(console, "info").mockImplementation(() => undefined);
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
  });
  afterEach(() => vi.useRealTimers());

  it("renders the page at once when the back end is ready on the first call", async () => {
    const { backend } = installFakeBackend({ readyAfter: 0 });
    renderGate();
    expect(screen.getByRole("status", { name: "Initializing" })).toBeTruthy();
    await settle();
    expect(screen.getByText("page true")).toBeTruthy();
    expect(backend.state.statusCalls).toBe(1);
    expect(console.info).toHaveBeenCalledWith("【MQ-info】", "[Setup] Backend ready (attempt 1)");
  });

  it("polls every 50 ms until ready", async () => {
    const { backend } = installFakeBackend({ readyAfter: 3 });
    renderGate();
    await settle();
    await act(() => vi.advanceTimersByTimeAsync(100));
    expect(screen.queryByText(/page/)).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(50));
    expect(screen.getByText("page true")).toBeTruthy();
    expect(backend.state.statusCalls).toBe(4);
  });

  it("keeps a never-ready back end's page back and shows that it is not ready", async () => {
    const { backend } = installFakeBackend({ readyAfter: Infinity });
    renderGate();
    await settle();
    await act(() => vi.advanceTimersByTimeAsync(19 * 50));
    expect(backend.state.statusCalls).toBe(20);
    expect(screen.getByRole("status").dataset.setup).toBe("not-ready");
    expect(screen.getByText(/Initialize/)).toBeTruthy();
    expect(console.warn).toHaveBeenCalledWith("【MQ-warn】", "[Setup] Backend not ready after 20 attempts, still waiting...");
    // It goes on asking, further apart, and never renders the page.
    await act(() => vi.advanceTimersByTimeAsync(100 + 200 + 400));
    expect(backend.state.statusCalls).toBe(23);
    expect(screen.queryByText(/page/)).toBeNull();
  });

  it("renders the page once a late back end becomes ready", async () => {
    const { backend } = installFakeBackend({ readyAfter: 21 });
    renderGate();
    await settle();
    await act(() => vi.advanceTimersByTimeAsync(19 * 50 + 100 + 200));
    expect(backend.state.statusCalls).toBe(22);
    expect(screen.getByText("page true")).toBeTruthy();
  });

  it("treats a failing call like a not-ready answer", async () => {
    let calls = 0;
    installRecorder(() => {
      if (++calls < 3) throw "state not managed";
      return { backendReady: true };
    });
    renderGate();
    await settle();
    await act(() => vi.advanceTimersByTimeAsync(100));
    expect(screen.getByText("page true")).toBeTruthy();
  });

  it("stops polling when unmounted", async () => {
    const { backend } = installFakeBackend({ readyAfter: Infinity });
    const view = renderGate();
    await settle();
    view.unmount();
    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(backend.state.statusCalls).toBe(1);
  });

  it.each([
    [1, 50],
    [19, 50],
    [20, 100],
    [21, 200],
    [24, 1600],
    [25, 2000],
    [100, 2000],
  ])("waits after attempt %i for %i ms", (attempt, ms) => {
    expect(delayAfterAttempt(attempt)).toBe(ms);
  });
});
