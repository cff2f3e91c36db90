import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { WaitForShell } from "./appService";
import { installFakeBackend } from "../../test/harness";

describe("WaitForShell", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(console, "error").mockImplementation(() => undefined);
  });
  afterEach(() => vi.useRealTimers());

  it("retries after 50, 100 and 150 ms, and concurrent callers share the wait", async () => {
    const { backend } = installFakeBackend({ healthFailures: 3 });
    const first = WaitForShell();
    const second = WaitForShell();
    await vi.advanceTimersByTimeAsync(49);
    expect(backend.state.healthCalls).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(backend.state.healthCalls).toBe(2);
    await vi.advanceTimersByTimeAsync(100);
    expect(backend.state.healthCalls).toBe(3);
    await vi.advanceTimersByTimeAsync(150);
    await expect(Promise.all([first, second])).resolves.toEqual([undefined, undefined]);
    expect(backend.state.healthCalls).toBe(4);
    // Later calls resolve at once, without asking again.
    await WaitForShell();
    expect(backend.state.healthCalls).toBe(4);
  });

  it("fails with the last error after the attempts, then forgets the wait", async () => {
    const { backend } = installFakeBackend({ healthFailures: 3 });
    const failing = WaitForShell(2, 10);
    const outcome = expect(failing).rejects.toBe("state not managed");
    await vi.advanceTimersByTimeAsync(10);
    await outcome;
    expect(backend.state.healthCalls).toBe(2);
    expect(console.error).toHaveBeenCalledOnce();
    // A later call starts afresh.
    const again = WaitForShell(2, 10);
    await vi.advanceTimersByTimeAsync(10);
    await expect(again).resolves.toBeUndefined();
    expect(backend.state.healthCalls).toBe(4);
  });
});
