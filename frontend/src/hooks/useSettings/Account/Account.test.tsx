import { act, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import Account, { intervalSeconds } from ".";
import { button, click, closeOverlays, renderPanel, settle, shown, typeInto } from "../../../../test/settings";

afterEach(closeOverlays);
beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

// Password fields have no textbox role: found by their label.
const field = (name: string) => screen.getByLabelText(name, { selector: "input" }) as HTMLInputElement;
const account = (type: string) => document.querySelector(`[data-account="${type}"]`)!;
const conflict = {
  localTimestamp: 1769680000, remoteTimestamp: 1769690000, localMachineId: "this-pc", remoteMachineId: "laptop",
  localChecksum: "a", remoteChecksum: "b",
};

async function events(panel: Awaited<ReturnType<typeof renderPanel>>) {
  const seen: unknown[] = [];
  await panel.transport.listen("account-type-changed", (payload) => seen.push(payload));
  return seen;
}

describe("account panel", () => {
  it.each([
    ["", 15],
    ["0", 15],
    ["abc", 15],
    ["30", 30],
    [" 45 ", 45],
    ["-3", -3],
    ["99999999999", 2147483647],
  ])("the interval %j is %i seconds", (text, seconds) => {
    expect(intervalSeconds(text)).toBe(seconds);
  });

  it("offers no field before the record has arrived, so a blur cannot store empty values", async () => {
    let answer: (value: unknown) => void = () => undefined;
    const panel = await renderPanel(Account, { config: { accountType: "github", githubToken: "ghp_stored" } }, {
      get_config: () => new Promise((resolve) => (answer = resolve)),
    });
    expect(document.querySelector("input")).toBeNull();
    panel.forget();
    await act(async () => answer(structuredClone(panel.backend.state.config)));
    await settle();
    expect(field("githubToken").value).toBe("ghp_stored");
    expect(panel.commands()).toEqual([]);
  });

  it("saves a token when its field is left, and the interval as whole seconds with a restart", async () => {
    const logged: unknown[] = [];
    for (const level of ["log", "info", "warn", "error", "debug"] as const) {
      vi.spyOn(console, level).mockImplementation((...args) => void logged.push(...args));
    }
    const panel = await renderPanel(Account, { config: { accountType: "gitee", giteeToken: "gitee_stored", webdavPassword: "dav_pw" } });
    panel.forget();
    await typeInto(field("giteeToken"), "gitee_new");
    await typeInto(field("autoSyncSecond"), "");
    await typeInto(field("autoSyncSecond"), "30");
    expect(panel.commands()).toEqual([
      ["set_gitee_token", { token: "gitee_new" }],
      ["set_auto_sync_second", { seconds: 15 }],
      ["restart_auto_sync", {}],
      ["set_auto_sync_second", { seconds: 30 }],
      ["restart_auto_sync", {}],
    ]);
    // Secrets and the record never reach the console.
    expect(JSON.stringify(logged)).not.toMatch(/gitee_stored|gitee_new|dav_pw/);
  });

  it("saves all five WebDAV members when a field is left", async () => {
    const panel = await renderPanel(Account, {
      config: { webdavEnabled: true, webdavUrl: "https://dav.example.com/dav", webdavUsername: "me", webdavPassword: "pw", webdavBackupPath: "mq" },
    });
    panel.forget();
    await typeInto(field("webdavBackupPath"), "backup");
    expect(panel.argsOf("set_webdav_config")).toEqual([
      { url: "https://dav.example.com/dav", username: "me", password: "pw", enabled: true, backupPath: "backup" },
    ]);
  });

  it("turns the WebDAV switch back and says why when the save fails", async () => {
    await renderPanel(Account, {}, {
      set_webdav_config: () => {
        throw "Database error: disk full";
      },
    });
    const toggle = screen.getByRole("switch", { name: "webdavEnabled" }) as HTMLInputElement;
    await click(toggle);
    expect(toggle.checked).toBe(false);
    expect(shown()).toContain("Save failed: Database error: disk full");
    expect(button("Sync").disabled).toBe(true);
  });

  it("switches the account type once it is stored, and goes back when it is not", async () => {
    const panel = await renderPanel(Account, {}, {
      set_account_type: ({ accountType }) => {
        if (accountType === "gitee") throw "Database error: locked";
        panel.backend.state.config.accountType = accountType as never;
        return null;
      },
    });
    const seen = await events(panel);
    await click(account("gitee"));
    expect(account("local").getAttribute("aria-checked")).toBe("true");
    expect(shown()).toContain("Database error: locked");
    await click(account("github"));
    expect(screen.getByTestId("github-view")).toBeTruthy();
    expect(seen).toEqual([{ accountType: "github" }]);
  });

  it.each([
    ["a successful pull", { success: true, message: "" }, "Sync completed successfully", 1],
    ["an unsuccessful pull", { success: false, message: "Rate limit exceeded" }, "Rate limit exceeded", 1],
    ["a failed pull", new Error("Authentication failed"), "Authentication failed", 0],
  ])("%s shows %j and announces the account type when answered", async (_name, report, text, announced) => {
    const panel = await renderPanel(Account, { config: { accountType: "github" } }, {
      cloud_pull: () => {
        if (report instanceof Error) throw report.message;
        return { ...report, action: "pull", stats: { created: 0, updated: 0, deleted: 0, failed: 0 }, timestamp: "" };
      },
    });
    const seen = await events(panel);
    await click(button("Sync to Local (Pull)"));
    expect(shown()).toContain(text);
    if (report instanceof Error || !report.success) expect(shown()).not.toContain("Sync completed successfully");
    expect(seen).toHaveLength(announced);
  });

  it("asks for the Gitee user before pulling, and stops when it is refused", async () => {
    const panel = await renderPanel(Account, { config: { accountType: "gitee" } }, {
      get_cloud_user: () => {
        throw "Authentication failed";
      },
    });
    panel.forget();
    await click(button("Sync to Local (Pull)"));
    expect(panel.commands()).toEqual([["get_cloud_user", {}]]);
    expect(shown()).toContain("Authentication failed");
  });

  it("shows a conflict and merges only after confirming", async () => {
    const panel = await renderPanel(Account, { config: { webdavEnabled: true } });
    panel.backend.state.webdavResult = { ...panel.backend.state.webdavResult, success: false, conflict };
    await click(button("Sync"));
    expect(screen.getByTestId("conflict-local").textContent).toContain("this-pc");
    expect(screen.getByTestId("conflict-remote").textContent).toContain(new Date(1769690000 * 1000).toLocaleString());
    panel.backend.state.webdavResult = { ...panel.backend.state.webdavResult, success: true, conflict: undefined };
    panel.forget();
    await click(button("Merge"));
    await click(button("Cancel"));
    expect(panel.commands()).toEqual([]);
    await click(button("Merge"));
    await click(button("Confirm"));
    expect(panel.commands()).toEqual([["resolve_webdav_conflict", { resolution: "merge" }]]);
    expect(shown()).toContain("Conflict resolved successfully");
  });

  it("tests the connection after saving the WebDAV settings", async () => {
    const panel = await renderPanel(Account, { config: { webdavEnabled: true } }, { test_webdav_connection: () => false });
    panel.forget();
    await click(button("Test Connection"));
    expect(panel.commands().map(([cmd]) => cmd)).toEqual(["set_webdav_config", "get_config", "test_webdav_connection"]);
    expect(shown()).toContain("Connection failed");
  });

  it("exchanges a sign-in code for a token and shows it in the field", async () => {
    const panel = await renderPanel(Account, { config: { accountType: "github" } });
    await click(button("Login with GitHub"));
    await act(async () => panel.hub.deliver("oauth-github-code", "c0de"));
    await settle();
    expect(panel.argsOf("exchange_github_code")).toEqual([{ code: "c0de" }]);
    expect(field("githubToken").value).toBe("token-for-c0de");
    expect(shown()).toContain("OAuth authorization successful");
  });

  it("shows a sign-in command that is not there yet as an error", async () => {
    await renderPanel(Account, { config: { accountType: "gitee" } }, { open_gitee_oauth: undefined as never });
    await click(button("Login with Gitee"));
    expect(shown()).toContain("Command open_gitee_oauth not found");
  });
});
