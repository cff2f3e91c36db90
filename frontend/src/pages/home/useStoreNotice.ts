// The notice of a start-up that found the store damaged: the back end set the
// damaged folder aside, salvaged what it held into a fresh one, and keeps a
// notice of it that it hands out once. The main window takes it when the page
// loads and again whenever "store-salvaged" arrives (sent once the back end
// is ready), and shows it until the user closes it.

import { useEffect } from "react";
import { useTranslation } from "react-i18next";
import { Notification } from "@douyinfe/semi-ui";
import { useEvent } from "../../bridge/events";
import { TakeStoreNotice } from "../../services/configService";
import type { StoreNotice } from "../../types/records";

export const STORE_NOTICE_ID = "store-salvaged";

export function useStoreNotice(): void {
  const { t } = useTranslation();
  const show = (notice: StoreNotice) => {
    const body = t("storeSalvaged.body", { count: notice.keysKept, path: notice.damagedPath });
    Notification.warning({
      id: STORE_NOTICE_ID,
      title: t("storeSalvaged.title"),
      content: notice.lossless ? body : `${body} ${t("storeSalvaged.partial")}`,
      duration: 0,
    });
  };
  const take = () => {
    TakeStoreNotice()
      .then((notice) => {
        if (notice) show(notice);
      })
      .catch((error) => console.error("[Home] Reading the store notice failed:", error));
  };
  useEvent("store-salvaged", take);
  // Once per page load; the event covers a notice put after it.
  useEffect(() => take(), []);
}
