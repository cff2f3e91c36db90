// The readiness gate: pages render only once the back end has finished its
// setup. It polls `get_setup_status`: 20 attempts 50 ms apart, then, for a back
// end that is still not ready, on with growing pauses (up to 2 s) while the
// window shows that it is waiting. It never lets a page run against a back end
// that has not finished its setup.

import { createContext, useContext, useEffect, useState, type ReactNode } from "react";
import { IconAlertTriangle, IconSpin } from "@douyinfe/semi-icons";
import { useTranslation } from "react-i18next";
import { GetSetupStatus } from "../../services/configService";
import { logger } from "../../utils/logger";

export const FAST_ATTEMPTS = 20;
export const FAST_DELAY_MS = 50;
export const MAX_DELAY_MS = 2000;

/** Pause after a not-ready answer to the given 1-based attempt. */
export function delayAfterAttempt(attempt: number): number {
  if (attempt < FAST_ATTEMPTS) return FAST_DELAY_MS;
  return Math.min(FAST_DELAY_MS * 2 ** (attempt - FAST_ATTEMPTS + 1), MAX_DELAY_MS);
}

interface SetupState {
  backendReady: boolean;
}

const SetupContext = createContext<SetupState>({ backendReady: false });

export const useSetup = (): SetupState => useContext(SetupContext);

const fullSize = {
  width: "100%",
  height: "100vh",
  display: "flex",
  flexDirection: "column" as const,
  alignItems: "center",
  justifyContent: "center",
  gap: 12,
};

function Waiting({ stalled }: { stalled: boolean }) {
  const { t } = useTranslation();
  return (
    <div style={fullSize} role="status" aria-label="Initializing" data-setup={stalled ? "not-ready" : "waiting"}>
      <IconSpin spin style={{ fontSize: 24 }} />
      {stalled && (
        <span style={{ color: "var(--semi-color-warning)", display: "flex", alignItems: "center", gap: 6 }}>
          <IconAlertTriangle />
          {t("Initialize")}…
        </span>
      )}
    </div>
  );
}

export function SetupProvider({ children }: { children: ReactNode }) {
  const [backendReady, setBackendReady] = useState(false);
  const [stalled, setStalled] = useState(false);

  useEffect(() => {
    let mounted = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const poll = async (attempt: number) => {
      if (!mounted) return;
      try {
        const status = await GetSetupStatus();
        if (!mounted) return;
        if (status?.backendReady) {
          logger.info(`[Setup] Backend ready (attempt ${attempt})`);
          setBackendReady(true);
          return;
        }
      } catch {
        if (!mounted) return;
      }
      if (attempt === FAST_ATTEMPTS) {
        logger.warn(`[Setup] Backend not ready after ${FAST_ATTEMPTS} attempts, still waiting...`);
        setStalled(true);
      }
      timer = setTimeout(() => void poll(attempt + 1), delayAfterAttempt(attempt));
    };
    void poll(1);
    return () => {
      mounted = false;
      clearTimeout(timer);
    };
  }, []);

  return (
    <SetupContext.Provider value={{ backendReady }}>
      {backendReady ? children : <Waiting stalled={stalled} />}
    </SetupContext.Provider>
  );
}
