// The script runtimes panel: the user's own interpreters and compilers, which
// a snippet file names as its environment. The list is the `customRuntimes`
// member of the settings record; every change is made to the list as stored
// now (read afresh) and saved with the rest of the record untouched.

import { useEffect, useState, type MouseEvent, type ReactNode } from "react";
import { Button, Card, Collapse, Input, Modal, Select, Switch, Typography } from "@douyinfe/semi-ui";
import { IconCode, IconPlus, IconTerminal, IconTickCircle, IconCrossCircleStroked } from "@douyinfe/semi-icons";
import { useTranslation } from "react-i18next";
import { refreshConfig, useGlobal } from "../../useGlobal";
import { UpdateConfig } from "../../../services/configService";
import { CheckExecutable, GetPresetRuntimes, TestCustomRuntime } from "../../../services/runtimeService";
import type { CustomRuntime } from "../../../types/records";
import { ConfigGate, confirmDialog, failureText, toast } from "../common";

const PRESET_COLOURS: Record<string, string> = {
  ruby: "#cc342d",
  php: "#777bb4",
  perl: "#39457e",
  lua: "#2c2d72",
  go: "#00add8",
  r: "#276dc3",
  rust: "#b7410e",
  swift: "#f05138",
};

/** Environment names the expansion engine runs itself: a runtime with such an id would never run. */
export const BUILTIN_ENVIRONMENTS = [
  "plain", "rich", "shell", "sh", "bash", "python", "py", "js", "javascript", "powershell", "ps", "ps1", "applescript",
];

/** The id of a runtime added by name: lower case, every run of white space one "-". */
export const runtimeIdFromName = (name: string): string => name.trim().toLowerCase().replace(/\s+/g, "-");

/** The arguments text as a list: split on single spaces, empty parts dropped. */
export const parseArgs = (text: string): string[] => text.split(" ").filter((part) => part !== "");

function RuntimeIcon({ id }: { id: string }) {
  const colour = PRESET_COLOURS[id];
  return colour ? <IconCode style={{ color: colour }} /> : <IconTerminal />;
}

interface FormValues {
  name: string;
  executable: string;
  executeMode: "inline" | "file";
  args: string;
  fileExtension: string;
}

function RuntimeForm({
  runtime,
  onCancel,
  onSubmit,
}: {
  runtime: CustomRuntime | null;
  onCancel: () => void;
  onSubmit: (values: FormValues) => Promise<boolean>;
}) {
  const { t } = useTranslation();
  const [values, setValues] = useState<FormValues>({
    name: runtime?.name ?? "",
    executable: runtime?.executable ?? "",
    executeMode: runtime?.executeMode ?? "inline",
    args: runtime ? runtime.args.join(" ") : "-e {code}",
    fileExtension: runtime?.fileExtension ?? "",
  });
  const [errors, setErrors] = useState<Partial<Record<keyof FormValues, string>>>({});
  const [checking, setChecking] = useState(false);
  const [found, setFound] = useState<boolean | undefined>(undefined);
  const [saving, setSaving] = useState(false);
  const set = (member: keyof FormValues) => (value: string) => setValues((v) => ({ ...v, [member]: value }));

  const check = async () => {
    if (!values.executable) return;
    setChecking(true);
    try {
      await CheckExecutable(values.executable);
      setFound(true);
    } catch {
      setFound(false);
    } finally {
      setChecking(false);
    }
  };

  const submit = async () => {
    const missing: Partial<Record<keyof FormValues, string>> = {};
    if (!values.name.trim()) missing.name = t("settings.customRuntimes.nameRequired");
    if (!values.executable.trim()) missing.executable = t("settings.customRuntimes.executableRequired");
    if (!values.args.trim()) missing.args = t("settings.customRuntimes.argsRequired");
    setErrors(missing);
    if (Object.keys(missing).length) return;
    setSaving(true);
    try {
      await onSubmit(values);
    } finally {
      setSaving(false);
    }
  };

  const field = (member: keyof FormValues, label: ReactNode, control: ReactNode) => (
    <div style={{ marginBottom: 12 }}>
      <div style={{ marginBottom: 4 }}>{label}</div>
      {control}
      {errors[member] && <Typography.Text type="danger" size="small">{errors[member]}</Typography.Text>}
    </div>
  );

  return (
    <div data-testid="runtime-form">
      {field("name", t("settings.customRuntimes.name"),
        <Input aria-label="name" value={values.name} placeholder="Ruby" onChange={set("name")} />)}
      {field(
        "executable",
        <span>
          {t("settings.customRuntimes.executable")}{" "}
          {found === true && <IconTickCircle style={{ color: "var(--semi-color-success)" }} aria-label="found" />}
          {found === false && <IconCrossCircleStroked style={{ color: "var(--semi-color-danger)" }} aria-label="not found" />}
        </span>,
        <div style={{ display: "flex", gap: 8 }}>
          <Input aria-label="executable" value={values.executable} placeholder="/usr/bin/ruby or ruby" onChange={set("executable")} />
          <Button loading={checking} onClick={() => void check()}>
            {t("settings.customRuntimes.check")}
          </Button>
        </div>,
      )}
      {field("executeMode", t("settings.customRuntimes.executeMode"),
        <Select
          style={{ width: "100%" }}
          value={values.executeMode}
          optionList={[
            { value: "inline", label: t("settings.customRuntimes.modeInline") },
            { value: "file", label: t("settings.customRuntimes.modeFile") },
          ]}
          onChange={(mode) => setValues((v) => ({ ...v, executeMode: mode as FormValues["executeMode"] }))}
        />)}
      {field(
        "args",
        <span>
          {t("settings.customRuntimes.args")}{" "}
          <Typography.Text type="tertiary" size="small">{t("settings.customRuntimes.argsHint")}</Typography.Text>
        </span>,
        <Input aria-label="args" value={values.args} placeholder="-e {code}" onChange={set("args")} />,
      )}
      {field("fileExtension", t("settings.customRuntimes.fileExtension"),
        <Input aria-label="fileExtension" value={values.fileExtension} placeholder="rb" onChange={set("fileExtension")} />)}
      <div style={{ display: "flex", justifyContent: "flex-end", gap: 8 }}>
        <Button onClick={onCancel}>{t("取消")}</Button>
        <Button theme="solid" loading={saving} onClick={() => void submit()}>
          {t("保存")}
        </Button>
      </div>
    </div>
  );
}

type TestResult = { ok: boolean; message: string };

export default function CustomRuntimes() {
  const { t } = useTranslation();
  const global = useGlobal();
  const runtimes = global.config?.customRuntimes ?? [];
  const [presets, setPresets] = useState<CustomRuntime[]>([]);
  const [presetsOpen, setPresetsOpen] = useState(false);
  const [form, setForm] = useState<{ runtime: CustomRuntime | null } | null>(null);
  const [results, setResults] = useState<Record<string, TestResult>>({});
  const [testing, setTesting] = useState<string | null>(null);

  useEffect(() => {
    GetPresetRuntimes().then(setPresets, (error) => console.error("[Runtimes] Failed to load presets:", error));
  }, []);

  /** Changes the stored list (read afresh), saves it and reloads; false when it was not saved. */
  const save = async (change: (list: CustomRuntime[]) => CustomRuntime[] | null): Promise<boolean> => {
    let changed = true;
    try {
      await UpdateConfig((config) => {
        const next = change(config.customRuntimes ?? []);
        if (next === null) {
          changed = false;
          return false;
        }
        config.customRuntimes = next;
        return true;
      });
    } catch (error) {
      toast.error(failureText(error));
      return false;
    } finally {
      refreshConfig();
    }
    return changed;
  };

  const addPreset = async (preset: CustomRuntime) => {
    const added = await save((list) => (list.some((r) => r.id === preset.id) ? null : [...list, { ...preset, enabled: true }]));
    if (added) {
      toast.success(t("settings.customRuntimes.added"));
      setPresetsOpen(false);
    } else {
      toast.warning(t("settings.customRuntimes.alreadyExists"));
    }
  };

  const submit = async (values: FormValues): Promise<boolean> => {
    const fromForm = {
      name: values.name.trim(),
      executable: values.executable.trim(),
      executeMode: values.executeMode,
      args: parseArgs(values.args),
      fileExtension: values.fileExtension.trim() || undefined,
    };
    const editing = form?.runtime;
    if (editing) {
      // The form shows only some members: the others (a wrapper template) stay as stored.
      const saved = await save((list) => list.map((r) => (r.id === editing.id ? { ...r, ...fromForm, id: r.id } : r)));
      if (!saved) return false;
      toast.success(t("settings.customRuntimes.saved"));
      setForm(null);
      return true;
    }
    const id = runtimeIdFromName(values.name);
    if (BUILTIN_ENVIRONMENTS.includes(id)) {
      toast.warning(t("settings.customRuntimes.reservedId", { id }));
      return false;
    }
    let exists = false;
    const saved = await save((list) => {
      if (list.some((r) => r.id === id)) {
        exists = true;
        return null;
      }
      return [...list, { id, ...fromForm, enabled: true }];
    });
    if (exists) {
      toast.warning(t("settings.customRuntimes.alreadyExists"));
      return false;
    }
    if (!saved) return false;
    toast.success(t("settings.customRuntimes.added"));
    setForm(null);
    return true;
  };

  const remove = async (runtime: CustomRuntime) => {
    const confirmed = await confirmDialog({
      title: t("settings.customRuntimes.deleteConfirm"),
      content: t("settings.customRuntimes.deleteConfirmContent"),
      okText: t("确认"),
      cancelText: t("取消"),
      danger: true,
    });
    if (!confirmed) return;
    if (await save((list) => list.filter((r) => r.id !== runtime.id))) toast.success(t("settings.customRuntimes.deleted"));
  };

  const test = async (runtime: CustomRuntime) => {
    setTesting(runtime.id);
    try {
      const output = await TestCustomRuntime(runtime);
      setResults((r) => ({ ...r, [runtime.id]: { ok: true, message: String(output) } }));
      toast.success(t("settings.customRuntimes.testSuccess"));
    } catch (error) {
      setResults((r) => ({ ...r, [runtime.id]: { ok: false, message: failureText(error) } }));
      toast.error(`${t("settings.customRuntimes.testFailed")}: ${failureText(error)}`);
    } finally {
      setTesting(null);
    }
  };

  const available = presets.filter((preset) => !runtimes.some((r) => r.id === preset.id));
  const stop = (event: MouseEvent) => event.stopPropagation();

  return (
    <div data-panel="runtimes">
      <Typography.Title heading={5} style={{ display: "flex", alignItems: "center", gap: 8 }}>
        <IconTerminal /> {t("settings.customRuntimes.title")}
      </Typography.Title>
      <Typography.Paragraph type="tertiary">{t("settings.customRuntimes.description")}</Typography.Paragraph>
      <ConfigGate global={global}>
        <div style={{ display: "flex", gap: 8, margin: "12px 0" }}>
          <Button icon={<IconPlus />} onClick={() => setPresetsOpen(true)}>
            {t("settings.customRuntimes.addFromPreset")}
          </Button>
          <Button icon={<IconPlus />} onClick={() => setForm({ runtime: null })}>
            {t("settings.customRuntimes.addCustom")}
          </Button>
        </div>
        {runtimes.length === 0 ? (
          <Card>
            <Typography.Text type="tertiary">{t("settings.customRuntimes.empty")}</Typography.Text>
          </Card>
        ) : (
          <Collapse accordion>
            {runtimes.map((runtime) => {
              const result = results[runtime.id];
              return (
                <Collapse.Panel
                  key={runtime.id}
                  itemKey={runtime.id}
                  header={
                    <div data-testid={`runtime-${runtime.id}`} style={{ display: "flex", alignItems: "center", gap: 8, width: "100%" }}>
                      <RuntimeIcon id={runtime.id} />
                      <span>{runtime.name}</span>
                      <Typography.Text type="tertiary">({runtime.executable})</Typography.Text>
                      {result?.ok === true && <IconTickCircle aria-label="test passed" style={{ color: "var(--semi-color-success)" }} />}
                      {result?.ok === false && <IconCrossCircleStroked aria-label="test failed" style={{ color: "var(--semi-color-danger)" }} />}
                      <span style={{ marginLeft: "auto" }} onClick={stop}>
                        <Switch
                          size="small"
                          aria-label={`enable ${runtime.id}`}
                          checked={runtime.enabled}
                          onChange={(on) =>
                            void save((list) => list.map((r) => (r.id === runtime.id ? { ...r, enabled: on } : r)))
                          }
                        />
                      </span>
                    </div>
                  }
                >
                  <div style={{ display: "grid", gridTemplateColumns: "auto 1fr", gap: "4px 12px" }}>
                    <span>{t("settings.customRuntimes.executable")}</span>
                    <code>{runtime.executable}</code>
                    <span>{t("settings.customRuntimes.executeMode")}</span>
                    <span>
                      {t(runtime.executeMode === "inline" ? "settings.customRuntimes.modeInline" : "settings.customRuntimes.modeFile")}
                    </span>
                    <span>{t("settings.customRuntimes.args")}</span>
                    <code>{runtime.args.join(" ")}</code>
                  </div>
                  {result && (
                    <pre
                      data-testid="test-result"
                      style={{
                        whiteSpace: "pre-wrap",
                        padding: 8,
                        borderRadius: 4,
                        background: result.ok ? "var(--semi-color-success-light-default)" : "var(--semi-color-danger-light-default)",
                      }}
                    >
                      {result.message}
                    </pre>
                  )}
                  <div style={{ display: "flex", gap: 8, marginTop: 8 }}>
                    <Button
                      loading={testing === runtime.id}
                      disabled={testing !== null && testing !== runtime.id}
                      onClick={() => void test(runtime)}
                    >
                      {t("settings.customRuntimes.test")}
                    </Button>
                    <Button disabled={testing !== null} onClick={() => setForm({ runtime })}>
                      {t("settings.customRuntimes.edit")}
                    </Button>
                    <Button type="danger" disabled={testing !== null} onClick={() => void remove(runtime)}>
                      {t("settings.customRuntimes.delete")}
                    </Button>
                  </div>
                </Collapse.Panel>
              );
            })}
          </Collapse>
        )}
      </ConfigGate>

      <Modal
        title={t("settings.customRuntimes.addFromPreset")}
        visible={presetsOpen}
        onCancel={() => setPresetsOpen(false)}
        footer={null}
        width={500}
      >
        <div data-testid="preset-dialog">
          {available.length === 0 ? (
            <Typography.Text type="tertiary">{t("settings.customRuntimes.allPresetsAdded")}</Typography.Text>
          ) : (
            available.map((preset) => (
              <button
                type="button"
                key={preset.id}
                data-testid={`preset-${preset.id}`}
                onClick={() => void addPreset(preset)}
                style={{
                  display: "flex", alignItems: "center", gap: 8, width: "100%", padding: 12, marginBottom: 8, cursor: "pointer",
                  border: "1px solid var(--semi-color-border)", borderRadius: 6, background: "var(--semi-color-bg-2)",
                  color: "var(--semi-color-text-0)", textAlign: "left",
                }}
              >
                <RuntimeIcon id={preset.id} />
                <span>{preset.name}</span>
                <Typography.Text type="tertiary">
                  {preset.executable} {preset.args.join(" ")}
                </Typography.Text>
              </button>
            ))
          )}
        </div>
      </Modal>

      <Modal
        title={t(form?.runtime ? "settings.customRuntimes.editRuntime" : "settings.customRuntimes.addCustom")}
        visible={form !== null}
        onCancel={() => setForm(null)}
        footer={null}
        width={550}
      >
        {form && <RuntimeForm key={form.runtime?.id ?? "new"} runtime={form.runtime} onCancel={() => setForm(null)} onSubmit={submit} />}
      </Modal>
    </div>
  );
}
