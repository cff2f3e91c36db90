// The welcome page: the setup guide for the keyboard service that expansion
// needs. It checks the input access and the service when it opens and every
// 3 s until the service runs, trying to start the service whenever the
// access is there and the service is not. The start button does the same at
// once and says how it went.

import { useCallback, useEffect, useRef, useState } from "react";
import { Button, Card, Steps, Toast, Typography } from "@douyinfe/semi-ui";
import { IconSpin, IconTickCircle } from "@douyinfe/semi-icons";
import { useTranslation } from "react-i18next";
import { invoke } from "../../bridge/transport";
import { RetryKeyboardInit } from "../../services/configService";

export const RETRY_MS = 3000;

interface Checked {
  access: boolean;
  running: boolean;
}

const check = async (): Promise<Checked> => {
  const [access, running] = await Promise.all([invoke<boolean>("check_accessibility"), invoke<boolean>("is_keyboard_running")]);
  return { access: Boolean(access), running: Boolean(running) };
};

export default function Welcome() {
  const { t } = useTranslation();
  const [loading, setLoading] = useState(true);
  const [state, setState] = useState<Checked>({ access: false, running: false });
  const [busy, setBusy] = useState(false);
  const mounted = useRef(true);

  const refresh = useCallback(async (): Promise<Checked> => {
    const answer = await check();
    if (mounted.current) setState(answer);
    return answer;
  }, []);

  useEffect(() => {
    mounted.current = true;
    refresh()
      .catch((error) => console.error("[Welcome] The first check failed:", error))
      .finally(() => mounted.current && setLoading(false));
    return () => {
      mounted.current = false;
    };
  }, [refresh]);

  const done = state.access && state.running;
  useEffect(() => {
    if (loading || done) return;
    const timer = setInterval(() => {
      refresh()
        .then(async (answer) => {
          if (answer.access && !answer.running) {
            await RetryKeyboardInit();
            await refresh();
          }
        })
        .catch((error) => console.error("[Welcome] Starting the keyboard service failed:", error));
    }, RETRY_MS);
    return () => clearInterval(timer);
  }, [loading, done, refresh]);

  const start = async () => {
    setBusy(true);
    try {
      await RetryKeyboardInit();
      const answer = await refresh();
      if (answer.running) Toast.success(t("KeyboardServiceStarted"));
      else Toast.warning(t("AccessibilityDenied"));
    } catch (error) {
      Toast.error(String(error));
    } finally {
      if (mounted.current) setBusy(false);
    }
  };

  if (loading) {
    return (
      <div style={{ display: "flex", alignItems: "center", justifyContent: "center", gap: 8, height: "100%" }} data-testid="welcome-page">
        <IconSpin spin />
        <Typography.Text>{t("Loading")}...</Typography.Text>
      </div>
    );
  }

  const status = state.running ? t("Running") : state.access ? t("ReadyToStart") : t("WaitingForPermission");
  return (
    <div style={{ padding: "32px 40px", maxWidth: 640, margin: "0 auto" }} data-testid="welcome-page">
      <Typography.Title heading={3}>{t("WelcomeToMirabelQuill")}</Typography.Title>
      <Typography.Paragraph type="tertiary" style={{ marginBottom: 24 }}>
        {t("SetupGuide")}
      </Typography.Paragraph>
      <Steps type="basic" current={state.running ? 2 : 0} size="small" style={{ marginBottom: 24 }}>
        <Steps.Step title={t("Initialize")} description={t("KeyboardService")} status={state.running ? "finish" : "process"} />
        <Steps.Step title={t("Complete")} description={t("StartUsing")} status={state.running ? "finish" : "wait"} />
      </Steps>
      <Card style={{ marginBottom: 16 }}>
        <div style={{ display: "flex", alignItems: "center", gap: 8 }}>
          <Typography.Title heading={5} style={{ margin: 0 }}>
            {t("KeyboardService")}
          </Typography.Title>
          {state.running && <IconTickCircle style={{ color: "var(--semi-color-success)" }} />}
          <Typography.Text type="tertiary" size="small" data-testid="keyboard-status">
            {status}
          </Typography.Text>
        </div>
        <Typography.Paragraph type="tertiary" style={{ margin: "8px 0" }}>
          {t("KeyboardServiceDescription")}
        </Typography.Paragraph>
        {!state.running && (
          <Button theme="solid" type="primary" disabled={!state.access} loading={busy} onClick={() => void start()}>
            {t("StartService")}
          </Button>
        )}
      </Card>
      {state.running && (
        <Card style={{ background: "var(--semi-color-success-light-default)" }} data-testid="setup-complete">
          <div style={{ display: "flex", alignItems: "center", gap: 8 }}>
            <IconTickCircle style={{ color: "var(--semi-color-success)" }} />
            <Typography.Title heading={5} style={{ margin: 0 }}>
              {t("SetupComplete")}
            </Typography.Title>
          </div>
          <Typography.Paragraph type="tertiary" style={{ marginTop: 8 }}>
            {t("SetupCompleteDescription")}
          </Typography.Paragraph>
        </Card>
      )}
    </div>
  );
}
