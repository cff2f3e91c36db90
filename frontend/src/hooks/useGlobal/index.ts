// The settings record for components: each caller holds its own copy, read
// once the back end answers and again on every ("global", "refreshConfig")
// message of this page's bus. The record holds tokens and the WebDAV
// password, so it is never logged.

import { useCallback, useEffect, useRef, useState } from "react";
import { WaitForShell } from "../../services/appService";
import { GetConfig } from "../../services/configService";
import { dispatch, isMatching, useBus } from "../../bus";
import type { Config } from "../../types/records";

export function refreshConfig(): void {
  dispatch({ channel: "global", type: "refreshConfig" });
}

export function useGlobal(): { config: Config | undefined; getConfig: () => Promise<Config | undefined> } {
  const [config, setConfig] = useState<Config | undefined>(undefined);
  const mounted = useRef(true);

  const getConfig = useCallback(async (): Promise<Config | undefined> => {
    try {
      const record = await GetConfig();
      if (mounted.current) setConfig(record);
      return record;
    } catch (error) {
      console.error("Failed to get config:", error);
      return undefined;
    }
  }, []);

  useEffect(() => {
    mounted.current = true;
    WaitForShell().then(
      () => void getConfig(),
      (error) => console.error("[Config] Back end not available, settings not loaded:", error),
    );
    return () => {
      mounted.current = false;
    };
  }, [getConfig]);

  useBus(isMatching("global", "refreshConfig"), () => void getConfig(), [getConfig]);

  return { config, getConfig };
}
