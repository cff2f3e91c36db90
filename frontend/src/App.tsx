// The root component: the page for the hash route (each page loaded when first
// shown), the interface language, and the settings hotkey.

import { lazy, Suspense, useEffect, type ComponentType, type LazyExoticComponent } from "react";
import { HashRouter, Route, Routes } from "react-router-dom";
import { IconSpin } from "@douyinfe/semi-icons";
import { useTranslation } from "react-i18next";
import { usePersistedState } from "./hooks/usePersistedState";
import { useGoos } from "./hooks/useGoos";
import { useSettingsHotkey } from "./hooks/useSettingsHotkey";
import { getDefaultLang } from "./utils/lang";
import { logger } from "./utils/logger";

/** Route path to page module; paths match exactly and there is no catch-all. */
export const routes: [string, LazyExoticComponent<ComponentType>][] = [
  ["/", lazy(() => import("./pages/home"))],
  ["/toolbar", lazy(() => import("./pages/Toolbar/index"))],
  ["/search", lazy(() => import("./pages/Search/index"))],
  ["/settings", lazy(() => import("./pages/Settings/index"))],
  ["/fillin", lazy(() => import("./pages/FillIn/index"))],
  ["/clipboard", lazy(() => import("./pages/Clipboard/index"))],
  ["/capture", lazy(() => import("./pages/Capture/index"))],
  ["/editor", lazy(() => import("./pages/Editor/index"))],
  ["/pin", lazy(() => import("./pages/Pin/index"))],
  ["/toast", lazy(() => import("./pages/Toast/index"))],
];

function PageLoading() {
  return (
    <div
      style={{
        width: "100%",
        height: "100vh",
        display: "flex",
        alignItems: "center",
        justifyContent: "center",
        background: "transparent",
      }}
    >
      <IconSpin spin style={{ fontSize: 32, color: "var(--semi-color-primary)" }} />
    </div>
  );
}

/** Follows the stored language, also when another window changes it. */
function useLanguage(): void {
  const { i18n } = useTranslation();
  const [language] = usePersistedState<string>("mirabelquill-language", getDefaultLang());
  useEffect(() => {
    if (language && i18n.language !== language) void i18n.changeLanguage(language);
  }, [language, i18n]);
}

export default function App() {
  logger.info("【App】start...");
  useGoos();
  useSettingsHotkey();
  useLanguage();
  return (
    <HashRouter>
      <Suspense fallback={<PageLoading />}>
        <Routes>
          {routes.map(([path, Page]) => (
            <Route key={path} path={path} element={<Page />} />
          ))}
        </Routes>
      </Suspense>
    </HashRouter>
  );
}
