// Pieces the settings panels share: the gate that shows a panel's settings
// only once they are read, toasts, confirmation dialogs and labelled rows.

import type { ReactNode } from "react";
import { Banner, Button, Modal, Spin, Toast, Tooltip } from "@douyinfe/semi-ui";
import { IconHelpCircle } from "@douyinfe/semi-icons";
import { useTranslation } from "react-i18next";
import type { GlobalConfig } from "../useGlobal";

/** The text of a failure: the back end's error text, or "Error: " and an error object's message. */
export const failureText = (error: unknown): string => String(error);

export const toast = {
  success: (content: string) => void Toast.success({ content }),
  error: (content: string) => void Toast.error({ content }),
  warning: (content: string) => void Toast.warning({ content }),
  info: (content: string) => void Toast.info({ content }),
};

/** A confirmation dialog; resolves true when confirmed, false when cancelled or closed. */
export function confirmDialog(options: {
  title: ReactNode;
  content: ReactNode;
  okText: string;
  cancelText: string;
  danger?: boolean;
}): Promise<boolean> {
  return new Promise((resolve) => {
    Modal.confirm({
      title: options.title,
      content: options.content,
      okText: options.okText,
      cancelText: options.cancelText,
      okButtonProps: options.danger ? { type: "danger" } : undefined,
      onOk: () => resolve(true),
      onCancel: () => resolve(false),
    });
  });
}

/**
 * Shows the children once the settings record has been read; until then that
 * it is loading, or the failure with a retry button. Stored values are never
 * stood in for by defaults.
 */
export function ConfigGate({ global, children }: { global: GlobalConfig; children: ReactNode }) {
  const { t } = useTranslation();
  if (global.loaded) return <>{children}</>;
  if (global.error !== undefined) {
    return (
      <Banner
        type="danger"
        closeIcon={null}
        data-testid="config-error"
        title={t("settings.loadFailed")}
        description={
          <span>
            {global.error}{" "}
            <Button size="small" onClick={() => void global.retry()}>
              {t("retry")}
            </Button>
          </span>
        }
      />
    );
  }
  return (
    <div data-testid="config-loading" style={{ padding: 24, textAlign: "center" }}>
      <Spin tip={`${t("Loading")}...`} />
    </div>
  );
}

/** A label with a help icon whose tooltip explains it. */
export function HelpLabel({ label, tip }: { label: ReactNode; tip?: ReactNode }) {
  if (!tip) return <>{label}</>;
  return (
    <span style={{ display: "inline-flex", alignItems: "center", gap: 4 }}>
      {label}
      <Tooltip content={tip}>
        <IconHelpCircle style={{ color: "var(--semi-color-text-2)", cursor: "help" }} size="small" />
      </Tooltip>
    </span>
  );
}

/** One row of a settings form: the label on the left (`span` of 24), the control on the right. */
export function Row({ label, span = 9, children }: { label: ReactNode; span?: number; children: ReactNode }) {
  return (
    <div style={{ display: "flex", alignItems: "center", minHeight: 40, gap: 12 }}>
      <div style={{ flex: `0 0 ${(span / 24) * 100}%`, color: "var(--semi-color-text-0)" }}>{label}</div>
      <div style={{ flex: 1, minWidth: 0 }}>{children}</div>
    </div>
  );
}
