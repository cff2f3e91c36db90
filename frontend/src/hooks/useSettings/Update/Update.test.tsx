import { act, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import Update from ".";
import { button, click, closeOverlays, renderPanel, settle, shown } from "../../../../test/settings";

afterEach(() => {
  closeOverlays();
  vi.useRealTimers();
});

/** A command answer the test settles when it likes. */
function pending<T>() {
  let resolve: (value: T) => void = () => undefined;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}
const checkButton = () =>
  [...document.querySelectorAll("button")].find((b) => b.textContent?.startsWith("Check Update")) as HTMLButtonElement;

describe("version panel", () => {
  it("shows the version and the release history, newest first", async () => {
    await renderPanel(Update);
    expect(screen.getByTestId("current-version").textContent).toBe("Current Version v5.3.2");
    const items = screen.getByTestId("releases").querySelectorAll("li");
    expect(items).toHaveLength(43);
    expect(items[0].textContent).toContain("v5.3.2(20260129)");
  });

  it("says when the version is the latest, and the button is usable again", async () => {
    await renderPanel(Update);
    await click(checkButton());
    expect(shown()).toContain("You're already on the latest version!");
    expect(checkButton().disabled).toBe(false);
  });

  it("shows the progress in whole percent, once per change", async () => {
    const panel = await renderPanel(Update);
    for (const data of [0.5, 0.504, 1.0]) {
      await act(async () => panel.hub.deliver("selfupdate-progress", { data }));
      await settle();
      const text = button(`Check Update (${Math.round(data * 100)}%)`).textContent;
      expect(text).toBe(`Check Update (${Math.round(data * 100)}%)`);
    }
  });

  it("installs a found update and offers the restart", async () => {
    const panel = await renderPanel(Update, {}, { check_for_update: () => [true, "5.4.0", "notes"] });
    await click(checkButton());
    expect(shown()).toContain("New version found v5.4.0，Downloading...");
    expect(shown()).toContain("Update complete, click to restart");
    expect(checkButton().disabled).toBe(true);
    await click(button("Takes effect after restart"));
    expect(panel.backend.state.restarts).toBe(1);
  });

  it("frees the button after 30 s without an answer, drops that check's late outcome and never downloads twice", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const checks = [pending<unknown>(), pending<unknown>(), pending<unknown>()];
    const download = pending<null>();
    let calls = 0;
    const panel = await renderPanel(Update, {}, {
      check_for_update: () => checks[calls++].promise,
      download_and_install_update: () => download.promise,
    });
    await click(checkButton());
    await act(() => vi.advanceTimersByTimeAsync(30_000));
    expect(shown()).toContain("Update check timed out, please check your network connection");
    expect(checkButton().disabled).toBe(false);

    // A second check; the first one's late answer is dropped.
    await click(checkButton());
    await act(async () => checks[0].resolve([false, "", ""]));
    await settle();
    expect(shown()).not.toContain("You're already on the latest version!");
    // The second finds an update and starts the download, which reports nothing for 30 s.
    await act(async () => checks[1].resolve([true, "5.4.0", ""]));
    await settle();
    await act(() => vi.advanceTimersByTimeAsync(30_000));
    expect(checkButton().disabled).toBe(false);
    // A third check finds the same update: it waits for the download under way.
    await click(checkButton());
    await act(async () => checks[2].resolve([true, "5.4.0", ""]));
    await settle();
    await act(async () => download.resolve(null));
    await settle();
    expect(panel.argsOf("check_for_update")).toHaveLength(3);
    expect(panel.argsOf("download_and_install_update")).toHaveLength(1);
    expect(shown()).toContain("Update complete, click to restart");
  });

  it("keeps quiet after 30 s when progress has been seen", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const answer = pending<unknown>();
    const panel = await renderPanel(Update, {}, { check_for_update: () => answer.promise });
    await click(checkButton());
    await act(async () => panel.hub.deliver("selfupdate-progress", { data: 0.1 }));
    await act(() => vi.advanceTimersByTimeAsync(30_000));
    expect(shown()).not.toContain("Update check timed out");
  });

  it("shows a failed check with its text", async () => {
    await renderPanel(Update, {}, {
      check_for_update: () => {
        throw "HTTP error: connection refused";
      },
    });
    await click(checkButton());
    expect(shown()).toContain("Update failed: HTTP error: connection refused");
  });
});
