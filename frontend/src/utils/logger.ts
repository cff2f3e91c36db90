// The front end's console logger: every line carries a level tag.

export const logger = {
  info: (...args: unknown[]) => console.info("【MQ-info】", ...args),
  warn: (...args: unknown[]) => console.warn("【MQ-warn】", ...args),
  log: (...args: unknown[]) => console.log("【MQ-log】", ...args),
  error: (...args: unknown[]) => console.error("【MQ-error】", ...args),
};
