// Every command the main window's actions call, failing: the user sees the
// back end's text in an error toast.

import { fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { Toast } from "@douyinfe/semi-ui";
import { advance, lastDialog, renderHome } from "../../../test/home";

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "info").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => vi.useRealTimers());

type Page = Awaited<ReturnType<typeof renderHome>>;

const byText = (role: string, text: string) => screen.getAllByRole(role).find((e) => e.textContent === text)!;
const click = async (element: Element, wait = 300) => {
  fireEvent.click(element);
  await advance(wait);
};
const menu = async (target: Element, item: string) => {
  fireEvent.contextMenu(target);
  await advance(100);
  await click(screen.getByRole("menuitem", { name: item }));
};
const confirm = () => click(within(lastDialog()).getByRole("button", { name: "confirm" }), 1000);
async function openPersonalWithSnippet(page: Page) {
  const raw = JSON.stringify({ files: [{ filename: "one.txt", content: "1" }] });
  page.backend.table.create_snippet({ rawSnippet: raw, groupId: page.group("Personal")!.key }, {} as never);
  await click(byText("treeitem", "Personal"), 1000);
}

const CASES: [string, (page: Page) => Promise<void>][] = [
  ["create_group", async () => {
    await click(screen.getByTestId("create-menu"));
    await click(screen.getByTestId("new-group"), 1000);
  }],
  ["create_snippet", async () => {
    await click(byText("treeitem", "Personal"), 1000);
    await click(screen.getByRole("button", { name: "New Snippet" }), 1000);
  }],
  ["copy_snippet", async (page) => {
    await openPersonalWithSnippet(page);
    await menu(byText("option", "one.txt"), "Copy Snippet");
  }],
  ["run_file", async (page) => {
    await openPersonalWithSnippet(page);
    await menu(byText("option", "one.txt"), "Run & Copy");
  }],
  ["move_snippet", async (page) => {
    await openPersonalWithSnippet(page);
    await menu(byText("treeitem", "Personal"), "Copy");
    await advance(1000);
  }],
  ["delete_group", async () => {
    await menu(byText("treeitem", "Personal"), "Delete");
    await confirm();
  }],
  ["update_group_title", async () => {
    await menu(byText("treeitem", "Personal"), "Rename");
    fireEvent.change(screen.getByTestId("rename-input"), { target: { value: "Private" } });
    await confirm();
  }],
  ["update_group_sync_enabled", async () => {
    await menu(byText("treeitem", "Personal"), "Group Settings");
    await advance(1000);
    await click(screen.getByRole("switch"), 100);
  }],
  ["get_sync_logs", async () => {
    await click(screen.getByRole("button", { name: "Sync History" }), 1000);
  }],
  ["clear_sync_logs", async (page) => {
    page.backend.state.library.syncLogs = [
      { id: "1", timestamp: 1, action: "push", status: "success", message: "", details: undefined as never },
    ];
    await click(screen.getByRole("button", { name: "Sync History" }), 1000);
    await click(within(lastDialog()).getByRole("button", { name: "Clear Logs" }), 1000);
  }],
  ["cloud_push", async () => {
    await click(screen.getByRole("button", { name: "Sync Now (Push) - Upload local data to cloud" }), 1000);
  }],
  ["retry_keyboard_init", async () => {
    await click(screen.getByRole("button", { name: "Start Service" }), 1000);
  }],
];

it.each(CASES)("%s failing is told with its text", async (command, drive) => {
  const page = await renderHome({ library: { keyboard: { running: false } } });
  const text = `${command}: Database error: disk full`;
  page.fail(command, text);
  const error = vi.spyOn(Toast, "error");
  await drive(page);
  expect(error).toHaveBeenCalledWith(text);
});
