// The account panel: where the library lives (local, GitHub or Gitee) and how
// it is synchronised: WebDAV backup and restore with a conflict dialog for a
// local account; sign-in or a personal token, a pull from the cloud and
// automatic upload for a cloud account.
//
// Its fields mirror the settings record and stay disabled until the record
// has been read: leaving a field saves it, and a field saved before the
// record arrived would store an empty token or wipe the WebDAV settings.
// Tokens, the password and the form's values are never logged.

import { useEffect, useState, type ReactNode } from "react";
import { Button, Divider, Input, Modal, Switch, Tooltip, Typography } from "@douyinfe/semi-ui";
import { IconExternalOpen, IconFolderOpen, IconGithubLogo, IconHelpCircle, IconServer } from "@douyinfe/semi-icons";
import { useTranslation } from "react-i18next";
import { useEvent } from "../../../bridge/events";
import { Browser, Events } from "../../../services/appService";
import { SetAccountType, SetAutoSync, SetAutoSyncSecond, SetGiteeToken, SetGithubToken, SetWebdavConfig } from "../../../services/configService";
import {
  CloudPull,
  ExchangeGiteeCode,
  ExchangeGithubCode,
  GetCloudUser,
  OpenGiteeOauth,
  OpenGithubOauth,
  OpenLocalDir,
  ResolveWebdavConflict,
  RestartAutoSync,
  StartSync,
  TestWebdavConnection,
} from "../../../services/syncService";
import type { AccountType, Config, ConflictResolution, WebDavSyncResult } from "../../../types/records";
import { usePersistedState } from "../../usePersistedState";
import { refreshConfig, useGlobal } from "../../useGlobal";
import { ConfigGate, confirmDialog, failureText, toast } from "../common";

type Provider = "github" | "gitee";

interface Form {
  githubToken: string;
  giteeToken: string;
  autoSync: boolean;
  autoSyncSecond: string;
  webdavEnabled: boolean;
  webdavUrl: string;
  webdavBackupPath: string;
  webdavUsername: string;
  webdavPassword: string;
}

const EMPTY_FORM: Form = {
  githubToken: "",
  giteeToken: "",
  autoSync: true,
  autoSyncSecond: "15",
  webdavEnabled: false,
  webdavUrl: "",
  webdavBackupPath: "",
  webdavUsername: "",
  webdavPassword: "",
};

const fromRecord = (config: Config): Form => ({
  githubToken: config.githubToken ?? "",
  giteeToken: config.giteeToken ?? "",
  autoSync: config.autoSync ?? true,
  autoSyncSecond: String(config.autoSyncSecond ?? 15),
  webdavEnabled: config.webdavEnabled ?? false,
  webdavUrl: config.webdavUrl ?? "",
  webdavBackupPath: config.webdavBackupPath ?? "",
  webdavUsername: config.webdavUsername ?? "",
  webdavPassword: config.webdavPassword ?? "",
});

/** The interval field as whole seconds: empty, zero or unreadable means 15. */
export function intervalSeconds(text: string): number {
  const value = Number.parseInt(text.trim(), 10);
  if (!Number.isFinite(value) || value === 0) return 15;
  return Math.max(-2147483648, Math.min(2147483647, value));
}

const LINKS: Record<Provider, { snippets: string; token: string }> = {
  github: { snippets: "https://gist.github.com/", token: "https://github.com/settings/personal-access-tokens/new" },
  gitee: { snippets: "https://gitee.com/dashboard/codes", token: "https://gitee.com/profile/personal_access_tokens" },
};

const OAUTH = {
  github: { open: OpenGithubOauth, exchange: ExchangeGithubCode, setToken: SetGithubToken, token: "githubToken" as const },
  gitee: { open: OpenGiteeOauth, exchange: ExchangeGiteeCode, setToken: SetGiteeToken, token: "giteeToken" as const },
};

function Field({ label, help, children }: { label: ReactNode; help?: ReactNode; children: ReactNode }) {
  return (
    <div style={{ display: "flex", alignItems: "center", gap: 12, minHeight: 40 }}>
      <div style={{ flex: "0 0 41.6667%", display: "flex", alignItems: "center", gap: 4 }}>
        {label}
        {help && (
          <Tooltip content={help}>
            <IconHelpCircle size="small" style={{ color: "var(--semi-color-text-2)" }} />
          </Tooltip>
        )}
      </div>
      <div style={{ flex: 1, minWidth: 0 }}>{children}</div>
    </div>
  );
}

function AccountChoice({ value, current, onChoose, icon }: { value: AccountType; current: AccountType; onChoose: (v: AccountType) => void; icon: ReactNode }) {
  const chosen = value === current;
  return (
    <button
      type="button"
      role="radio"
      aria-checked={chosen}
      data-account={value}
      onClick={() => !chosen && onChoose(value)}
      style={{
        flex: 1,
        padding: "12px 8px",
        display: "flex",
        alignItems: "center",
        justifyContent: "center",
        gap: 8,
        cursor: "pointer",
        borderRadius: 8,
        border: `2px solid ${chosen ? "var(--semi-color-primary)" : "var(--semi-color-border)"}`,
        background: chosen ? "var(--semi-color-primary-light-default)" : "var(--semi-color-bg-2)",
        color: "var(--semi-color-text-0)",
        fontSize: 14,
      }}
    >
      {icon}
      {value === "local" ? "Local" : value === "gitee" ? "Gitee" : "GitHub"}
    </button>
  );
}

export default function Account() {
  const { t } = useTranslation();
  const global = useGlobal();
  const { config, loaded } = global;
  const [form, setForm] = useState<Form>(EMPTY_FORM);
  const [accountType, setAccountType] = useState<AccountType>("local");
  const [busy, setBusy] = useState<Record<string, boolean>>({});
  const [conflict, setConflict] = useState<WebDavSyncResult | null>(null);
  usePersistedState<boolean>("fk-account-closeicon", false);

  // Every record read replaces the form, unsaved typing included.
  useEffect(() => {
    if (!config) return;
    setForm(fromRecord(config));
    setAccountType(config.accountType || "local");
  }, [config]);

  const setBusyFlag = (flag: string, on: boolean) => setBusy((b) => ({ ...b, [flag]: on }));
  const set = <K extends keyof Form>(member: K) => (value: Form[K]) => setForm((f) => ({ ...f, [member]: value }));
  const disabled = !loaded;

  const chooseAccount = async (type: AccountType) => {
    const previous = accountType;
    setAccountType(type);
    try {
      await SetAccountType(type);
    } catch (error) {
      setAccountType(previous);
      toast.error(failureText(error));
      return;
    }
    await Events.emit("account-type-changed", { accountType: type }).catch((error) =>
      console.error("[Account] Failed to announce the account type:", error),
    );
  };

  const saveToken = (provider: Provider) => {
    if (disabled) return;
    const token = form[OAUTH[provider].token] || "";
    OAUTH[provider].setToken(token).catch((error) => toast.error(failureText(error)));
  };

  const signIn = async (provider: Provider) => {
    setBusyFlag(`${provider}Login`, true);
    try {
      await OAUTH[provider].open();
    } catch (error) {
      toast.error(failureText(error));
      setBusyFlag(`${provider}Login`, false);
    }
  };

  const exchange = async (provider: Provider, code: unknown) => {
    if (typeof code !== "string" || code === "") return;
    setBusyFlag(`${provider}Login`, true);
    try {
      const token = await OAUTH[provider].exchange(code);
      setForm((f) => ({ ...f, [OAUTH[provider].token]: String(token ?? "") }));
      toast.success(t("oauth.success"));
    } catch (error) {
      toast.error(failureText(error));
    } finally {
      setBusyFlag(`${provider}Login`, false);
    }
  };
  useEvent("oauth-github-code", (code) => void exchange("github", code));
  useEvent("oauth-gitee-code", (code) => void exchange("gitee", code));
  useEvent("oauth-github-closed", () => setBusyFlag("githubLogin", false));
  useEvent("oauth-gitee-closed", () => setBusyFlag("giteeLogin", false));

  const saveInterval = async () => {
    if (disabled) return;
    const seconds = intervalSeconds(form.autoSyncSecond);
    setForm((f) => ({ ...f, autoSyncSecond: String(seconds) }));
    try {
      await SetAutoSyncSecond(seconds);
      await RestartAutoSync();
    } catch (error) {
      toast.error(failureText(error));
    }
  };

  const switchAutoSync = async (on: boolean) => {
    setForm((f) => ({ ...f, autoSync: on }));
    try {
      await SetAutoSync(on);
      await RestartAutoSync();
    } catch (error) {
      toast.error(failureText(error));
      refreshConfig();
    }
  };

  const pull = async (provider: Provider) => {
    const flag = `${provider}Pull`;
    setBusyFlag(flag, true);
    try {
      if (provider === "gitee") await GetCloudUser();
      const report = await CloudPull();
      // Whatever the pull says, it may have written some snippets: the main window reloads.
      await Events.emit("account-type-changed", { accountType: provider }).catch((error) =>
        console.error("[Account] Failed to announce the pull:", error),
      );
      if (report?.success) toast.success(t("sync.success"));
      else toast.error(report?.message || t("sync.failed"));
    } catch (error) {
      toast.error(failureText(error));
    } finally {
      setBusyFlag(flag, false);
    }
  };

  /** Saves the five WebDAV members; on failure shows why and puts the switch back. True when saved. */
  const saveWebdav = async (values: Form = form): Promise<boolean> => {
    if (disabled) return false;
    const storedEnabled = config?.webdavEnabled ?? false;
    try {
      await SetWebdavConfig(
        values.webdavUrl || "",
        values.webdavUsername || "",
        values.webdavPassword || "",
        values.webdavEnabled ?? false,
        values.webdavBackupPath || "",
      );
      refreshConfig();
      return true;
    } catch (error) {
      setForm((f) => ({ ...f, webdavEnabled: storedEnabled }));
      toast.error(`${t("保存失败")}: ${failureText(error)}`);
      return false;
    }
  };

  const switchWebdav = (on: boolean) => {
    const next = { ...form, webdavEnabled: on };
    setForm(next);
    void saveWebdav(next);
  };

  const testConnection = async () => {
    if (!(await saveWebdav())) return;
    setBusyFlag("test", true);
    try {
      if (await TestWebdavConnection()) toast.success(t("sync.connectionSuccess"));
      else toast.error(t("sync.connectionFailed"));
    } catch (error) {
      toast.error(`${t("sync.connectionFailed")}: ${failureText(error)}`);
    } finally {
      setBusyFlag("test", false);
    }
  };

  const syncWebdav = async () => {
    setBusyFlag("webdav", true);
    try {
      const result = await StartSync();
      if (result?.conflict) setConflict(result);
      else if (result?.success) toast.success(t("sync.success"));
      else toast.error(result?.message || t("sync.failed"));
    } catch (error) {
      toast.error(failureText(error));
    } finally {
      setBusyFlag("webdav", false);
    }
  };

  const resolve = async (resolution: ConflictResolution) => {
    if (resolution === "merge") {
      // "Merge" restores the remote backup as "Keep Remote" does.
      const confirmed = await confirmDialog({
        title: t("sync.merge"),
        content: t("sync.mergeConfirm"),
        okText: t("确认"),
        cancelText: t("取消"),
        danger: true,
      });
      if (!confirmed) return;
    }
    setBusyFlag("webdav", true);
    try {
      const result = await ResolveWebdavConflict(resolution);
      if (result?.success) {
        toast.success(t("sync.conflictResolved"));
        setConflict(null);
      } else {
        toast.error(result?.message || t("sync.resolveFailed"));
      }
    } catch (error) {
      toast.error(failureText(error));
    } finally {
      setBusyFlag("webdav", false);
    }
  };

  const openLink = (url: string) => Browser.OpenURL(url).catch((error) => toast.error(failureText(error)));
  const openDir = () => OpenLocalDir().catch((error) => toast.error(failureText(error)));
  const provider: Provider | null = accountType === "github" || accountType === "gitee" ? accountType : null;

  return (
    <div data-panel="account">
      <ConfigGate global={global}>
        <div role="radiogroup" aria-label="accountType" style={{ display: "flex", gap: 12, marginBottom: 16 }}>
          <AccountChoice value="local" current={accountType} onChoose={(v) => void chooseAccount(v)} icon={<IconServer />} />
          <AccountChoice value="gitee" current={accountType} onChoose={(v) => void chooseAccount(v)} icon={<span aria-hidden style={{ width: 16, height: 16, borderRadius: 8, background: "#c71d23", color: "#fff", fontSize: 11, fontWeight: 700, display: "inline-flex", alignItems: "center", justifyContent: "center" }}>G</span>} />
          <AccountChoice value="github" current={accountType} onChoose={(v) => void chooseAccount(v)} icon={<IconGithubLogo />} />
        </div>

        {accountType === "local" && (
          <div data-testid="webdav-view">
            <Typography.Paragraph type="tertiary">{t("settings.webdavDescription")}</Typography.Paragraph>
            <Field label={t("启用WebDAV同步")}>
              <Switch aria-label="webdavEnabled" disabled={disabled} checked={form.webdavEnabled} onChange={switchWebdav} />
            </Field>
            <Field label={t("WebDAV服务器地址")}>
              <Input
                aria-label="webdavUrl"
                disabled={disabled}
                value={form.webdavUrl}
                placeholder="https://dav.example.com/dav"
                onChange={set("webdavUrl")}
                onBlur={() => void saveWebdav()}
              />
            </Field>
            <Field label={t("文件夹")}>
              <Input
                aria-label="webdavBackupPath"
                disabled={disabled}
                value={form.webdavBackupPath}
                placeholder={t("请输入文件夹")}
                onChange={set("webdavBackupPath")}
                onBlur={() => void saveWebdav()}
              />
            </Field>
            <Field label={t("用户名")}>
              <Input
                aria-label="webdavUsername"
                disabled={disabled}
                value={form.webdavUsername}
                placeholder={t("请输入用户名")}
                onChange={set("webdavUsername")}
                onBlur={() => void saveWebdav()}
              />
            </Field>
            <Field label={t("密码")}>
              <Input
                aria-label="webdavPassword"
                mode="password"
                disabled={disabled}
                value={form.webdavPassword}
                placeholder={t("请输入密码")}
                onChange={set("webdavPassword")}
                onBlur={() => void saveWebdav()}
              />
            </Field>
            <Divider margin={16} />
            <div style={{ display: "flex", gap: 8 }}>
              <Button icon={<IconFolderOpen />} onClick={() => void openDir()}>
                {t("打开本地目录")}
              </Button>
              <span style={{ marginLeft: "auto", display: "flex", gap: 8 }}>
                <Button disabled={!form.webdavEnabled || disabled} loading={busy.test} onClick={() => void testConnection()}>
                  {t("sync.testConnection")}
                </Button>
                <Button
                  theme="solid"
                  disabled={!form.webdavEnabled || disabled}
                  loading={busy.webdav}
                  onClick={() => void syncWebdav()}
                >
                  {t("同步")}
                </Button>
              </span>
            </div>
          </div>
        )}

        {provider && (
          <div data-testid={`${provider}-view`}>
            <div style={{ display: "flex", alignItems: "center", gap: 8, marginBottom: 12 }}>
              <Button
                theme="solid"
                icon={<IconExternalOpen />}
                loading={busy[`${provider}Login`]}
                onClick={() => void signIn(provider)}
              >
                {t(provider === "github" ? "oauth.loginWithGithub" : "oauth.loginWithGitee")}
              </Button>
              <Typography.Text type="tertiary" size="small">
                {t("oauth.orManualToken")}
              </Typography.Text>
            </div>
            <Field label={t("privateToken")} help={t("unknownPrivateTokenDescription")}>
              <Input
                aria-label={OAUTH[provider].token}
                mode="password"
                showClear
                disabled={disabled}
                value={form[OAUTH[provider].token]}
                onChange={set(OAUTH[provider].token)}
                onBlur={() => saveToken(provider)}
              />
            </Field>
            <Typography.Paragraph type="warning" style={{ margin: "12px 0" }}>
              {t("sync.apiLimitWarning")}
            </Typography.Paragraph>
            <Field label={t("同步间隔")} help={t("sync.intervalPushOnly")}>
              <Input
                aria-label="autoSyncSecond"
                showClear
                disabled={disabled}
                suffix={t("秒")}
                value={form.autoSyncSecond}
                onChange={set("autoSyncSecond")}
                onBlur={() => void saveInterval()}
              />
            </Field>
            <Typography.Paragraph type="tertiary" size="small">
              {t("sync.intervalDescription")}
            </Typography.Paragraph>
            <Field label={t("自动同步")}>
              <Switch aria-label="autoSync" disabled={disabled} checked={form.autoSync} onChange={(on) => void switchAutoSync(on)} />
            </Field>
            <Divider margin={16} />
            <div style={{ display: "flex", gap: 8 }}>
              <Button onClick={() => void openLink(LINKS[provider].snippets)}>{t("查看所有片段")}</Button>
              <Button onClick={() => void openLink(LINKS[provider].token)}>{t("创建私人令牌")}</Button>
              <Tooltip content={t("sync.pullDescription")}>
                <Button
                  theme="solid"
                  style={{ marginLeft: "auto" }}
                  loading={busy[`${provider}Pull`]}
                  onClick={() => void pull(provider)}
                >
                  {t("同步到本地")} (Pull)
                </Button>
              </Tooltip>
            </div>
          </div>
        )}
      </ConfigGate>

      <Modal
        title={t("sync.conflictTitle")}
        visible={conflict !== null}
        width={600}
        onCancel={() => setConflict(null)}
        footer={
          <div style={{ display: "flex", justifyContent: "flex-end", gap: 8 }}>
            <Button onClick={() => setConflict(null)}>{t("取消")}</Button>
            <Button loading={busy.webdav} onClick={() => void resolve("keepLocal")}>
              {t("sync.keepLocal")}
            </Button>
            <Button loading={busy.webdav} onClick={() => void resolve("keepRemote")}>
              {t("sync.keepRemote")}
            </Button>
            <Button type="danger" loading={busy.webdav} onClick={() => void resolve("merge")}>
              {t("sync.merge")}
            </Button>
          </div>
        }
      >
        {conflict?.conflict && (
          <div data-testid="conflict">
            <Typography.Paragraph>{t("sync.conflictDescription")}</Typography.Paragraph>
            <div style={{ display: "flex", gap: 12, margin: "12px 0" }}>
              {(["local", "remote"] as const).map((side) => {
                const info = conflict.conflict!;
                const time = side === "local" ? info.localTimestamp : info.remoteTimestamp;
                const machine = side === "local" ? info.localMachineId : info.remoteMachineId;
                return (
                  <div key={side} data-testid={`conflict-${side}`} style={{ flex: 1, padding: 12, border: "1px solid var(--semi-color-border)", borderRadius: 6 }}>
                    <Typography.Text strong>{t(side === "local" ? "sync.localVersion" : "sync.remoteVersion")}</Typography.Text>
                    <div>
                      {t("sync.lastModified")}: {new Date(time * 1000).toLocaleString()}
                    </div>
                    <div>
                      {t("sync.machineId")}: {machine}
                    </div>
                  </div>
                );
              })}
            </div>
            <Typography.Paragraph type="warning">{t("sync.conflictHint")}</Typography.Paragraph>
          </div>
        )}
      </Modal>
    </div>
  );
}
