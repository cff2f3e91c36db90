// The main window's page over the fake back end, for the page's unit tests:
// a fresh library, English texts, and helpers to read the fake's tree and to
// make one of its commands fail.

import { act, render, screen } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { vi } from "vitest";
import { createFakeTransport, FakeHub, type FakeTable } from "../src/bridge/fake";
import { setTransport } from "../src/bridge/transport";
import { createI18n } from "../src/locales";
import HomePage from "../src/pages/home";
import { resetAutoSync } from "../src/pages/home/useAutoSync";
import { resetLibraryModule } from "../src/pages/home/useGroup";
import { resetHotkeyEvents } from "../src/pages/home/useHotkeyEvents";
import { resetTriggerGuard } from "../src/pages/home/shouldTrigger";
import { resetShellWait } from "../src/services/appService";
import type { File, Group, Snippet } from "../src/types/records";
import { createFakeBackend } from "./fake-table.mjs";

export type Backend = ReturnType<typeof createFakeBackend>;

// jsdom lays nothing out; the snippet list is a virtual list and shows only
// the rows that fit its height, so give it one (20 rows of 36 px).
const LIST_HEIGHT = 720;
Object.defineProperty(HTMLElement.prototype, "clientHeight", {
  configurable: true,
  get(this: HTMLElement) {
    return this.dataset.testid === "snippet-list" ? LIST_HEIGHT : 0;
  },
});

/**
 * The newest dialog: confirmations are opened outside React's tree, and one
 * closed in an earlier test can stay in the page (jsdom ends no animation).
 */
export const lastDialog = () => screen.getAllByRole("dialog").at(-1)!;

/** Runs timers and the promises they start, `ms` of fake time. */
export const advance = (ms = 1000) => act(() => vi.advanceTimersByTimeAsync(ms));

/** A fresh page-wide start: module state of the main window forgotten. */
export function resetPage(): void {
  resetLibraryModule();
  resetHotkeyEvents();
  resetAutoSync();
  resetTriggerGuard();
  resetShellWait();
}

/** A fake back end as the page's transport; its table can be changed while the page runs. */
export function installLibraryBackend(options: Parameters<typeof createFakeBackend>[0] = {}) {
  const backend = createFakeBackend(options);
  const table: FakeTable = { ...(backend.table as FakeTable) };
  const hub = new FakeHub();
  const transport = createFakeTransport({ table, label: "main", hub });
  setTransport(transport);
  const records = backend.state.records;
  return {
    backend,
    table,
    hub,
    transport,
    /** Makes `cmd` fail with `text`; `restore` puts it back. */
    fail(cmd: string, text = `${cmd} failed`) {
      table[cmd] = () => {
        throw text;
      };
    },
    restore(cmd: string) {
      table[cmd] = backend.table[cmd] as FakeTable[string];
    },
    group: (title: string) => [...records.values()].find((r) => r.title === title) as unknown as Group | undefined,
    groupByKey: (key: string) => records.get(key) as unknown as Group | undefined,
    snippet: (key: string) => records.get(key) as unknown as Snippet | undefined,
    file: (key: string) => records.get(key) as unknown as File | undefined,
    rootKey: () => `group_root_id_${backend.state.config.accountType}`,
    calls: (cmd: string) => transport.calls.filter((c) => c.cmd === cmd),
  };
}

/** The page, rendered over a fresh fake back end, with the first load of the tree done. */
export async function renderHome(options: Parameters<typeof createFakeBackend>[0] = {}, storage: Record<string, unknown> = {}) {
  resetPage();
  window.localStorage.setItem("mirabelquill-language", '"en"');
  for (const [key, value] of Object.entries(storage)) window.localStorage.setItem(key, JSON.stringify(value));
  const fake = installLibraryBackend(options);
  const view = render(
    <I18nextProvider i18n={createI18n("en")}>
      <HomePage />
    </I18nextProvider>,
  );
  await advance();
  return { ...fake, view };
}
