// The status bar and the welcome page over the fake back end.

import { act, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Toast } from "@douyinfe/semi-ui";
import { advance, lastDialog, renderHome } from "../../../test/home";
import { send } from "../../pages/home/messages";
import type { SyncLog } from "../../types/records";

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "info").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllEnvs();
});

const statusText = () => screen.getByTestId("status-text").textContent;
const button = (name: string) => screen.getByRole("button", { name });
const PUSH = "Sync Now (Push) - Upload local data to cloud";

describe("the status bar", () => {
  it("tells the selection, then the open group, then nothing", async () => {
    await renderHome();
    act(() => send("statusUpdate", { groupCount: 3, groupName: "" }));
    expect(statusText()).toBe("3 groups selected");
    act(() => send("statusUpdate", { groupCount: 1, groupName: "Work", snippetCount: 4 }));
    expect(statusText()).toBe("Current Group: Work, 4 snippets");
    act(() => send("statusUpdate", { groupName: "Empty", snippetCount: "" }));
    expect(statusText()).toBe("Current Group: Empty, 0 snippets");
    act(() => send("statusUpdate", { groupName: "", groupCount: "", snippetCount: "" }));
    expect(statusText()).toBe("No group selected");
  });

  it.each([
    ["a successful report", () => ({ success: true, message: "ok" }), "success", "Push completed successfully"],
    ["a failed report with its message", () => ({ success: false, message: "2 gists failed" }), "error", "2 gists failed"],
    ["a failed report without one", () => ({ success: false, message: "" }), "error", "Sync failed"],
    [
      "a failed call",
      () => {
        throw "Authentication failed";
      },
      "error",
      "Authentication failed",
    ],
  ] as const)("pushes and tells %s", async (_name, answer, kind, text) => {
    const page = await renderHome();
    page.table.cloud_push = answer;
    const toast = vi.spyOn(Toast, kind);
    const relayed = vi.fn();
    await page.transport.listen("sync-completed", relayed);
    fireEvent.click(button(PUSH));
    await advance();
    expect(toast).toHaveBeenCalledWith(text);
    expect(relayed).toHaveBeenCalledTimes(kind === "success" ? 1 : 0);
  });

  it("runs one push at a time: a local account's push is refused, a signed-in one's completes", async () => {
    const page = await renderHome();
    const error = vi.spyOn(Toast, "error");
    const success = vi.spyOn(Toast, "success");
    const relayed = vi.fn();
    await page.transport.listen("sync-completed", relayed);
    fireEvent.click(button(PUSH));
    fireEvent.click(button(PUSH));
    await advance();
    expect(page.calls("cloud_push")).toHaveLength(1);
    expect(error).toHaveBeenCalledWith("Invalid account type: local account doesn't support cloud sync");
    expect(relayed).not.toHaveBeenCalled();

    page.backend.state.config.accountType = "github";
    fireEvent.click(button(PUSH));
    fireEvent.click(button(PUSH));
    await advance();
    expect(page.calls("cloud_push")).toHaveLength(2);
    expect(success).toHaveBeenCalledWith("Push completed successfully");
    expect(relayed).toHaveBeenCalledTimes(1);
  });

  it("shows an empty history without the clear button", async () => {
    await renderHome();
    fireEvent.click(button("Sync History"));
    await advance();
    expect(screen.getByText("No sync history")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Clear Logs" })).toBeNull();
  });

  it("lists the history, counts of a success defaulting to 0, and clears it", async () => {
    const logs: SyncLog[] = [
      { id: "1", timestamp: 1, action: "push", status: "success", message: "done", details: undefined as never },
      { id: "2", timestamp: 2, action: "pull", status: "error", message: "Network unreachable", details: undefined as never },
    ];
    const page = await renderHome({ library: { syncLogs: logs } });
    fireEvent.click(button("Sync History"));
    await advance();
    const dialog = lastDialog();
    expect([...dialog.querySelectorAll("[data-log-text]")].map((e) => e.textContent)).toEqual([
      "Network unreachable",
      "Completed: 0 created, 0 updated, 0 deleted, 0 failed",
    ]);
    expect(page.calls("get_sync_logs").map((c) => c.args)).toEqual([{ limit: 50 }]);
    const success = vi.spyOn(Toast, "success");
    fireEvent.click(within(dialog).getByRole("button", { name: "Clear Logs" }));
    await advance();
    expect(success).toHaveBeenCalledWith("Sync logs cleared");
    expect(screen.getByText("No sync history")).toBeTruthy();
  });

  it("stores the chosen sort and orders the list by it", async () => {
    const page = await renderHome();
    const personal = page.group("Personal")!.key;
    for (const name of ["b.txt", "a.txt", "c.txt"]) {
      page.table.create_snippet({ rawSnippet: JSON.stringify({ files: [{ filename: name }] }), groupId: personal }, {} as never);
    }
    fireEvent.click(screen.getAllByRole("treeitem")[0]);
    await advance();
    const titles = () => [...document.querySelectorAll("[data-title]")].map((e) => e.textContent);
    expect(titles()).toEqual(["c.txt", "a.txt", "b.txt"]);
    fireEvent.click(button("Sort"));
    await advance(300);
    fireEvent.click(screen.getByText("Filename A-Z"));
    await advance();
    expect(JSON.parse(window.localStorage.getItem("snippet-sort-config")!)).toEqual({ field: "filename", order: "asc" });
    expect(titles()).toEqual(["a.txt", "b.txt", "c.txt"]);
  });

  it("shows the feedback button only when the build names an address", async () => {
    await renderHome();
    expect(screen.queryByRole("button", { name: "Feedback" })).toBeNull();
    vi.stubEnv("VITE_MQ_FEEDBACK_URL", "https://example.org/issues");
    const page = await renderHome();
    fireEvent.click(screen.getAllByRole("button", { name: "Feedback" }).at(-1)!);
    await advance();
    expect(page.backend.state.opened).toEqual(["https://example.org/issues"]);
  });
});

describe("the welcome page", () => {
  it("tries to start the keyboard service every 3 s until it runs, then shows the completion", async () => {
    const page = await renderHome({ library: { keyboard: { running: false, startOnRetry: 3 } } });
    expect(screen.getByTestId("keyboard-status").textContent).toBe("Ready to Start");
    await advance(2999);
    expect(page.backend.state.library.keyboard.retries).toBe(0);
    await advance(1);
    expect(page.backend.state.library.keyboard.retries).toBe(1);
    await advance(6000);
    expect(page.backend.state.library.keyboard.retries).toBe(3);
    expect(screen.getByTestId("setup-complete")).toBeTruthy();
    await advance(9000);
    expect(page.backend.state.library.keyboard.retries).toBe(3);
  });

  it("keeps checking, without starting, while input access is missing", async () => {
    const page = await renderHome({ library: { keyboard: { access: false, running: false } } });
    expect(screen.getByTestId("keyboard-status").textContent).toBe("Waiting for Permission");
    expect(button("Start Service").getAttribute("aria-disabled")).toBe("true");
    const checks = page.calls("is_keyboard_running").length;
    await advance(6000);
    expect(page.calls("is_keyboard_running").length).toBe(checks + 2);
    expect(page.backend.state.library.keyboard.retries).toBe(0);
  });

  it.each([
    ["a started service", 1, undefined, "success", "Keyboard service started"],
    ["a service still stopped", 0, undefined, "warning", "Please grant permission in system settings"],
    ["a failed start", 0, "Input device busy", "error", "Input device busy"],
  ] as const)("tells %s after Start Service", async (_name, startOnRetry, failure, kind, text) => {
    const page = await renderHome({ library: { keyboard: { running: false, startOnRetry } } });
    if (failure) page.fail("retry_keyboard_init", failure);
    const toast = vi.spyOn(Toast, kind);
    fireEvent.click(button("Start Service"));
    await advance(100);
    expect(toast).toHaveBeenCalledWith(text);
  });
});
