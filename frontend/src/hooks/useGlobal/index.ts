// The settings record for components: each caller holds its own copy, read
// once the back end answers and again on every ("global", "refreshConfig")
// message of this page's bus. The record holds tokens and the WebDAV
// password, so it is never logged.
//
// `loaded` turns true with the first record and stays true; until then a
// component shows that it is loading, or `error` (the failure's text) with a
// way to `retry`. It never shows defaults as if they were stored values: a
// form bound to the record stays disabled until `loaded`.

import { useCallback, useEffect, useRef, useState } from "react";
import { WaitForShell } from "../../services/appService";
import { GetConfig } from "../../services/configService";
import { dispatch, isMatching, useBus } from "../../bus";
import type { Config } from "../../types/records";

export function refreshConfig(): void {
  dispatch({ channel: "global", type: "refreshConfig" });
}

export interface GlobalConfig {
  config: Config | undefined;
  getConfig: () => Promise<Config | undefined>;
  /** A record has arrived. */
  loaded: boolean;
  /** The text of the last failed read, while no record has arrived since. */
  error: string | undefined;
  /** Waits for the back end again if need be, then reads the record. */
  retry: () => Promise<Config | undefined>;
}

const errorText = (error: unknown): string => (error instanceof Error ? error.message : String(error));

export function useGlobal(): GlobalConfig {
  const [config, setConfig] = useState<Config | undefined>(undefined);
  const [error, setError] = useState<string | undefined>(undefined);
  const mounted = useRef(true);

  const getConfig = useCallback(async (): Promise<Config | undefined> => {
    try {
      const record = await GetConfig();
      if (mounted.current) {
        setConfig(record);
        setError(undefined);
      }
      return record;
    } catch (failure) {
      console.error("Failed to get config:", failure);
      if (mounted.current) setError(errorText(failure));
      return undefined;
    }
  }, []);

  const retry = useCallback(async (): Promise<Config | undefined> => {
    try {
      await WaitForShell();
    } catch (failure) {
      console.error("[Config] Back end not available, settings not loaded:", failure);
      if (mounted.current) setError(errorText(failure));
      return undefined;
    }
    return getConfig();
  }, [getConfig]);

  useEffect(() => {
    mounted.current = true;
    void retry();
    return () => {
      mounted.current = false;
    };
  }, [retry]);

  useBus(isMatching("global", "refreshConfig"), () => void getConfig(), [getConfig]);

  return { config, getConfig, loaded: config !== undefined, error: config === undefined ? error : undefined, retry };
}
