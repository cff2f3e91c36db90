import { act, render } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { I18nextProvider } from "react-i18next";
import App from "./App";
import { createI18n } from "./locales";
import { installFakeBackend } from "../test/harness";

const settle = () => act(async () => {});

describe("App", () => {
  it("follows a language that another window stores, without a reload", async () => {
    vi.spyOn(console, "info").mockImplementation(() => undefined);
    installFakeBackend();
    window.localStorage.setItem("mirabelquill-language", '"en"');
    const i18n = createI18n("en");
    window.location.hash = "#/no-page";
    render(
      <I18nextProvider i18n={i18n}>
        <App />
      </I18nextProvider>,
    );
    await settle();
    expect(i18n.language).toBe("en");
    await act(async () => {
      window.localStorage.setItem("mirabelquill-language", '"de"');
      window.dispatchEvent(new StorageEvent("storage", { key: "mirabelquill-language", newValue: '"de"', storageArea: window.localStorage }));
    });
    expect(i18n.language).toBe("de");
  });

  // Each route's page is checked in the browser on the build (test/smoke.mjs).
  it("renders nothing for an unknown route", async () => {
    vi.spyOn(console, "info").mockImplementation(() => undefined);
    installFakeBackend();
    window.location.hash = "#/nowhere";
    const view = render(
      <I18nextProvider i18n={createI18n("en")}>
        <App />
      </I18nextProvider>,
    );
    await settle();
    expect(view.container.innerHTML).toBe("");
  });

  it("stores the browser's language when none is stored", async () => {
    vi.spyOn(console, "info").mockImplementation(() => undefined);
    vi.spyOn(navigator, "language", "get").mockReturnValue("zh-TW");
    installFakeBackend();
    window.location.hash = "#/nowhere";
    const i18n = createI18n("zh_CN");
    render(
      <I18nextProvider i18n={i18n}>
        <App />
      </I18nextProvider>,
    );
    await settle();
    expect(window.localStorage.getItem("mirabelquill-language")).toBe('"zh_TW"');
    expect(i18n.language).toBe("zh_TW");
  });
});
