import { act, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import ToolbarPage from ".";
import { installFakeBackend, type Harness } from "../../../test/harness";

let harness: Harness;
const sizes = () => harness.backend.state.windowOps.filter((op) => op.command === "set_size").map((op) => op.value);
const settle = () => act(async () => {});

beforeEach(() => {
  vi.spyOn(console, "info").mockImplementation(() => undefined);
  vi.spyOn(console, "log").mockImplementation(() => undefined);
  harness = installFakeBackend({}, {}, "toolbar");
  harness.backend.state.windows.push("toolbar");
});

async function code(payload: unknown) {
  harness.hub.deliver("toolbar-code", payload);
  await settle();
  await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
}

describe("Toolbar page", () => {
  it("fits its window to the typed code and shows it beside the logo", async () => {
    render(<ToolbarPage />);
    await settle();
    await code("hello");
    expect(sizes()).toEqual([{ width: 120, height: 50 }]);
    expect(screen.getByTestId("toolbar-pill").textContent).toBe("hello");
    await code("日本😀");
    expect(sizes().at(-1)).toEqual({ width: 84, height: 50 });
    await code("");
    expect(sizes().at(-1)).toEqual({ width: 30, height: 50 });
    expect(screen.getByTestId("toolbar-pill").textContent).toBe("");
    expect(screen.getByRole("img", { name: "MirabelQuill" })).toBeTruthy();
    // The typed text never reaches the log.
    const logged = [...vi.mocked(console.info).mock.calls, ...vi.mocked(console.log).mock.calls].flat().join(" ");
    expect(logged).toContain("【Toolbar】toolbar-code");
    expect(logged).toContain("【Toolbar】render...");
    expect(logged).not.toContain("hello");
  });

  it("applies only the last of several codes in one turn", async () => {
    render(<ToolbarPage />);
    await settle();
    harness.hub.deliver("toolbar-code", "a");
    harness.hub.deliver("toolbar-code", "ab");
    await code("abc");
    expect(screen.getByTestId("toolbar-pill").textContent).toBe("abc");
  });
});
