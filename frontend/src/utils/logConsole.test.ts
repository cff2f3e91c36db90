import { describe, expect, it, vi } from "vitest";
import { attachLogConsole, stripAnsi } from "./logConsole";
import { installFakeBackend } from "../../test/harness";
import { setTransport } from "../bridge/transport";

describe("application log in the console", () => {
  it("writes each record at its level without colour sequences, and says it is attached", async () => {
    const { backend, transport } = installFakeBackend();
    const spies = Object.fromEntries(
      (["log", "debug", "info", "warn", "error"] as const).map((l) => [l, vi.spyOn(console, l).mockImplementation(() => undefined)]),
    );
    await attachLogConsole();
    for (const [level, message] of [[1, "t"], [2, "d"], [3, "\u001b[32mi\u001b[0m"], [4, "w"], [5, "e"]] as const) {
      await transport.emit("log://log", { level, message });
    }
    await new Promise((r) => setTimeout(r, 0));
    expect([spies.log, spies.debug, spies.info, spies.warn, spies.error].map((s) => s.mock.calls)).toEqual([
      [["t"]], [["d"]], [["i"]], [["w"]], [["e"]],
    ]);
    expect(backend.state.log.map((r) => r.message)).toEqual([
      "[Logger] Console attached for log viewing",
      "[Main] Logger initialized; back-end log records will appear in the console",
    ]);
  });

  it("goes on when it cannot subscribe", async () => {
    setTransport(null);
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    await expect(attachLogConsole()).resolves.toBeUndefined();
    expect(error.mock.calls[0][0]).toBe("[Logger] Failed to attach console:");
  });

  it.each([
    ["\u001b[1;31mred\u001b[0m text", "red text"],
    ["plain", "plain"],
  ])("strips %j to %j", (input, output) => {
    expect(stripAnsi(input)).toBe(output);
  });
});
