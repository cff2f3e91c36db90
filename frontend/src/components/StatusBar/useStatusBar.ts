// What the status bar tells: the open group's name and snippet count, or how
// many groups are selected. Each "statusbar"/"update" message replaces the
// members it carries, empty ones included.

import { useState } from "react";
import { useBus } from "../../bus";
import { matcher, type StatusUpdatePayload } from "../../pages/home/messages";

export function useStatusBar(): StatusUpdatePayload {
  const [status, setStatus] = useState<StatusUpdatePayload>({});
  useBus(matcher("statusUpdate"), (m) => setStatus((s) => ({ ...s, ...(m.payload as StatusUpdatePayload) })), []);
  return status;
}
