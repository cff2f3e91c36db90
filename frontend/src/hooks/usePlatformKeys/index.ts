// Which keyboard the user has: the Mac's modifier symbols, or the names every
// other system prints on its keys. The answer comes from the app service's
// IsMacOS once per page and is cached; it never changes while the page lives.

import { IsMacOS } from "../../services/appService";

let cached: boolean | undefined;

/** True on a Mac; answers at once (the first call asks IsMacOS, later calls read the cache). */
export function isMacPlatform(): boolean {
  cached ??= IsMacOS();
  return cached;
}

/** Forgets the cached answer; for tests that pretend to be another system. */
export function resetPlatformCache(): void {
  cached = undefined;
}

export interface PlatformKeys {
  isMac: boolean;
  isWindows: boolean;
  /** The modifier of application shortcuts: "⌘" on a Mac, else "Ctrl". */
  modKey: string;
  shiftKey: string;
  altKey: string;
  ctrlKey: string;
}

export function platformKeys(isMac: boolean): PlatformKeys {
  return isMac
    ? { isMac, isWindows: false, modKey: "⌘", shiftKey: "⇧", altKey: "⌥", ctrlKey: "⌃" }
    : { isMac, isWindows: true, modKey: "Ctrl", shiftKey: "Shift", altKey: "Alt", ctrlKey: "Ctrl" };
}

/** The platform flag and the four modifier labels, for components. */
export function usePlatformKeys(): PlatformKeys {
  return platformKeys(isMacPlatform());
}
