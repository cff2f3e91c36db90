// Helpers for the settings window's tests: a panel (or the whole page) on the
// fake back end in the window "settings", in English, and the calls it made.

import type { ComponentType } from "react";
import { act, fireEvent, render, screen, waitFor, within, type RenderResult } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { Modal, Toast } from "@douyinfe/semi-ui";
import { createI18n } from "../src/locales";
import type { FakeTable } from "../src/bridge/fake";
import { vi } from "vitest";
import { installFakeBackend, type Harness } from "./harness";

// A whole settings page in jsdom takes a second or two; on a loaded machine, several.
vi.setConfig({ testTimeout: 30_000 });

export interface PanelHarness extends Harness {
  view: RenderResult;
  /** The page's translation instance (the root component switches it with the stored language). */
  i18n: ReturnType<typeof createI18n>;
  /** The calls of one command, their arguments in order. */
  argsOf(cmd: string): Record<string, unknown>[];
  /** Every call made since `forget`, as [command, arguments], window and theme calls left out. */
  commands(): [string, Record<string, unknown>][];
  /** Forgets the calls made so far. */
  forget(): void;
}

/** Lets pending calls and the state updates they cause settle, without moving the clock. */
export const settle = async (rounds = 3) => {
  for (let i = 0; i < rounds; i++) await act(async () => {});
};

const BACKGROUND = /^(plugin:|get_system_theme$|health_check$)/;

export async function renderPanel(
  Panel: ComponentType,
  options: Parameters<typeof installFakeBackend>[0] = {},
  extra: FakeTable = {},
): Promise<PanelHarness> {
  window.localStorage.setItem("mirabelquill-language", '"en"');
  const harness = installFakeBackend(options, extra, "settings");
  const i18n = createI18n("en");
  const view = render(
    <I18nextProvider i18n={i18n}>
      <Panel />
    </I18nextProvider>,
  );
  await settle();
  let from = 0;
  const { transport } = harness;
  return {
    ...harness,
    view,
    i18n,
    argsOf: (cmd) => transport.calls.slice(from).filter((c) => c.cmd === cmd).map((c) => c.args),
    commands: () =>
      transport.calls.slice(from).filter((c) => !BACKGROUND.test(c.cmd)).map((c) => [c.cmd, c.args]),
    forget: () => {
      from = transport.calls.length;
    },
  };
}

/** The text of every toast and dialog on the page now. */
export const shown = (): string => document.body.textContent ?? "";

/** Closes toasts and dialogs a test left open. */
export function closeOverlays(): void {
  Toast.destroyAll();
  Modal.destroyAll();
}

/**
 * Opens the select inside the element with `testId` and picks the option
 * showing `text`, then waits until the select shows it. The UI library tells
 * a controlled select's owner of the choice once its list has finished its
 * closing animation; jsdom runs no CSS animation, so when the list got to
 * start one (a busy machine gives it the time), its end is sent here.
 */
export async function choose(testId: string, text: string): Promise<void> {
  const combobox = within(screen.getByTestId(testId)).getByRole("combobox", { hidden: true });
  await act(async () => void fireEvent.click(combobox));
  const option = await waitFor(() => {
    const found = screen.getAllByRole("option", { hidden: true }).find((o) => o.textContent === text);
    if (!found) throw new Error(`no option ${text} in ${testId}`);
    return found;
  });
  await act(async () => void fireEvent.click(option));
  await waitFor(
    () => {
      if (combobox.textContent?.includes(text)) return;
      for (const closing of document.querySelectorAll('[class*="animation-hide"]')) {
        // React listens under the name this browser engine would use.
        for (const name of ["animationend", "webkitAnimationEnd"]) {
          act(() => void closing.dispatchEvent(new Event(name, { bubbles: true })));
        }
      }
      throw new Error(`${testId} does not show ${text}`);
    },
    { timeout: 15_000 },
  );
  await settle();
}

/** Clicks an element and lets what it starts settle. */
export async function click(element: Element): Promise<void> {
  await act(async () => void fireEvent.click(element));
  await settle();
}

/** The last button on the page showing exactly `name` (dialogs included). */
export function button(name: string, scope: ParentNode = document.body): HTMLButtonElement {
  const found = [...scope.querySelectorAll("button")].filter((b) => b.textContent === name);
  if (!found.length) throw new Error(`no button ${name}`);
  return found.at(-1)!;
}

/** Types into a field and leaves it. */
export async function typeInto(input: HTMLElement, text: string): Promise<void> {
  await act(async () => void fireEvent.focus(input));
  await act(async () => void fireEvent.change(input, { target: { value: text } }));
  await act(async () => void fireEvent.blur(input));
  await settle();
}
