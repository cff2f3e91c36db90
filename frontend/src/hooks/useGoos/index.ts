// The operating system's name as pages need it: "macOS" or "".

import { useRef } from "react";
import { IsMacOS } from "../../services/appService";

let cached: string | undefined;

export function useGoos(): { goos: string; goosRef: { current: string } } {
  cached ??= IsMacOS() ? "macOS" : "";
  const goosRef = useRef(cached);
  return { goos: cached, goosRef };
}
