// Start-up of every window: transport, catalogue and language, body attributes,
// the application log in the console, error capture, the routing of keys
// that arrive after a click they were typed before, then the application.

import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { I18nextProvider } from "react-i18next";
import App from "./App";
import "./theme.css";
import { detectTransport } from "./bridge/select";
import { setTransport } from "./bridge/transport";
import { SetupProvider } from "./hooks/useSetup";
import { createI18n, storedLanguage } from "./locales";
import { attachLogConsole } from "./utils/logConsole";
import { installErrorCapture } from "./utils/errorReport";
import { installLateKeyRouting } from "./utils/lateKeys";
import { logger } from "./utils/logger";

setTransport(detectTransport());

const i18n = createI18n();
const language = storedLanguage();
void i18n.changeLanguage(language);
logger.info("【变更】lang", language);

for (const [name, value] of [
  ["autocomplete", "off"],
  ["autocorrect", "off"],
  ["autocapitalize", "off"],
  ["spellcheck", "false"],
]) {
  document.body.setAttribute(name, value);
}

void attachLogConsole();
installErrorCapture();
installLateKeyRouting();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <I18nextProvider i18n={i18n}>
      <SetupProvider>
        <App />
      </SetupProvider>
    </I18nextProvider>
  </StrictMode>,
);
