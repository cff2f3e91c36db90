// The notices of damage in the store, which the back end keeps and hands out
// once: the main window takes one when the page loads and again whenever
// "store-salvaged" arrives (sent once the back end is ready, and when an
// operation meets damage while the program runs), and shows it until the
// user closes it. Three kinds:
// - "salvaged": a start-up set the damaged folder aside and salvaged what it
//   held into a fresh one;
// - "repair-at-next-start": an operation met damage; the next start repairs
//   the store, and the notice offers to restart now;
// - "damaged": the same, but the repair could not be prepared; the notice
//   says why.

import { useEffect } from "react";
import { useTranslation } from "react-i18next";
import { Button, Notification, Toast } from "@douyinfe/semi-ui";
import { useEvent } from "../../bridge/events";
import { RestartApp } from "../../services/appService";
import { TakeStoreNotice } from "../../services/configService";
import type { StoreNotice } from "../../types/records";

export const STORE_NOTICE_ID = "store-salvaged";

export function useStoreNotice(): void {
  const { t } = useTranslation();
  const restart = () => RestartApp().catch((error) => Toast.error(String(error)));
  const show = (notice: StoreNotice) => {
    if (notice.kind === "repair-at-next-start") {
      Notification.warning({
        id: STORE_NOTICE_ID,
        title: t("storeDamaged.title"),
        content: (
          <div>
            <div>{t("storeDamaged.body")}</div>
            <Button theme="solid" type="warning" style={{ marginTop: 8 }} onClick={restart}>
              {t("storeDamaged.restart")}
            </Button>
          </div>
        ),
        duration: 0,
      });
      return;
    }
    if (notice.kind === "damaged") {
      Notification.error({
        id: STORE_NOTICE_ID,
        title: t("storeDamaged.title"),
        content: t("storeDamaged.unprepared", { reason: notice.summary }),
        duration: 0,
      });
      return;
    }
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
