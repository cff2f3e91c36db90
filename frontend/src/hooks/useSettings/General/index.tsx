// The general panel: interface language, theme and snippet counts (page-side
// values in local storage), the switches of text expansion and the system
// switches (each one setter command of the settings record).

import { useEffect, useState } from "react";
import { Checkbox, CheckboxGroup, Divider, Radio, RadioGroup, Select, Switch } from "@douyinfe/semi-ui";
import { useTranslation } from "react-i18next";
import { languageList } from "../../../locales";
import { usePersistedState } from "../../usePersistedState";
import { useTheme, type ThemeChoice } from "../../useTheme";
import { refreshConfig, useGlobal } from "../../useGlobal";
import {
  SetAutostart,
  SetEnableNeedTriggerKey,
  SetEnableShortcut,
  SetEnableSound,
  SetLanguage,
  SetMinimize,
  SetTriggerKeys,
  SetTriggerMatchType,
} from "../../../services/configService";
import { getDefaultLang } from "../../../utils/lang";
import type { Config } from "../../../types/records";
import { ConfigGate, failureText, HelpLabel, Row, toast } from "../common";

/** Trigger keys offered, in order: the value stored and the text shown. */
export const TRIGGER_KEYS: [string, string][] = [
  ["alt", "Alt"], ["comma", ","], ["spacebar", "Spacebar"], ["semi-colon", ";"],
  ["enter", "Enter"], ["minus", "-"], ["tab", "Tab"], ["back slash", "\\"],
  ["period", "."], ["equal sign", "="], ["slash", "/"],
];

type Form = Pick<
  Config,
  "enableShortcut" | "enableNeedTriggerKey" | "triggerKeys" | "enableSound" | "triggerMatchType" | "autostart" | "minimize"
>;

const fromRecord = (config: Config): Form => ({
  enableShortcut: config.enableShortcut,
  enableNeedTriggerKey: config.enableNeedTriggerKey,
  triggerKeys: config.triggerKeys ?? [],
  enableSound: config.enableSound,
  triggerMatchType: config.triggerMatchType,
  autostart: config.autostart,
  minimize: config.minimize,
});

export default function General() {
  const { t } = useTranslation();
  const global = useGlobal();
  const { config } = global;
  const [language, setLanguage] = usePersistedState<string>("mirabelquill-language", getDefaultLang());
  const [showSnippetCount, setShowSnippetCount] = usePersistedState<boolean>("mirabelquill-show-snippet-count", false);
  const { theme, setTheme } = useTheme();
  const [form, setForm] = useState<Form | undefined>(undefined);

  useEffect(() => {
    if (config) setForm(fromRecord(config));
  }, [config]);

  // The back end's language (the tray menu's) follows the interface language:
  // once per page start, and whenever the stored language changes here or in
  // another window, unless the record read already holds it.
  const storedLanguage = config?.language;
  useEffect(() => {
    if (language && storedLanguage !== language) {
      SetLanguage(language).catch((error) => toast.error(failureText(error)));
    }
    // Only a change of the chosen language sends it again, not a new record.
  }, [language]);

  /** Shows the change at once and stores it; a refused change shows why and the stored value again. */
  const save = <K extends keyof Form>(member: K, value: Form[K], command: (value: Form[K]) => Promise<void>) => {
    setForm((previous) => (previous ? { ...previous, [member]: value } : previous));
    command(value).catch((error) => {
      toast.error(failureText(error));
      refreshConfig();
    });
  };

  return (
    <div data-panel="general">
      <Divider align="left">{t("settings.section.interface")}</Divider>
      <Row label={t("language")}>
        <span data-testid="language">
          <Select
            style={{ width: "100%" }}
            placeholder={t("languageTip")}
            value={language || undefined}
            optionList={languageList}
            onChange={(value) => setLanguage(String(value))}
          />
        </span>
      </Row>
      <Row label={<HelpLabel label={t("theme")} tip={t("settings.themeTip")} />}>
        <RadioGroup
          type="button"
          value={theme}
          onChange={(event) => setTheme(event.target.value as ThemeChoice)}
          aria-label={t("theme")}
        >
          <Radio value="system">{t("theme.system")}</Radio>
          <Radio value="light">{t("theme.light")}</Radio>
          <Radio value="dark">{t("theme.dark")}</Radio>
        </RadioGroup>
      </Row>
      <Row label={<HelpLabel label={t("settings.showSnippetCount")} tip={t("settings.showSnippetCountTip")} />}>
        <Switch aria-label="showSnippetCount" checked={showSnippetCount} onChange={(on) => setShowSnippetCount(on)} />
      </Row>

      <ConfigGate global={global}>
        {form && (
          <>
            <Divider align="left">{t("settings.section.trigger")}</Divider>
            <Row label={<HelpLabel label={t("EnableDisableMirabelQuill")} tip={t("settings.enableShortcutTip")} />}>
              <Switch
                aria-label="enableShortcut"
                checked={form.enableShortcut}
                onChange={(on) => save("enableShortcut", on, SetEnableShortcut)}
              />
            </Row>
            <Row label={<HelpLabel label={t("EnableDisableAbbreviationTriggerKey")} tip={t("settings.triggerKeyTip")} />}>
              <Switch
                aria-label="enableNeedTriggerKey"
                checked={form.enableNeedTriggerKey}
                onChange={(on) => save("enableNeedTriggerKey", on, SetEnableNeedTriggerKey)}
              />
            </Row>
            {form.enableNeedTriggerKey && (
              <Row label={t("abbreviationTriggerKey")}>
                <CheckboxGroup
                  aria-label="triggerKeys"
                  value={form.triggerKeys}
                  onChange={(keys) => save("triggerKeys", (keys as string[]).filter((key) => key !== ""), SetTriggerKeys)}
                  style={{ display: "grid", gridTemplateColumns: "repeat(4, 1fr)", rowGap: 8 }}
                >
                  {TRIGGER_KEYS.map(([value, shown]) => (
                    <Checkbox key={value} value={value}>
                      {shown}
                    </Checkbox>
                  ))}
                </CheckboxGroup>
              </Row>
            )}
            <Row label={t("PlaySound")}>
              <Switch
                aria-label="enableSound"
                checked={form.enableSound}
                onChange={(on) => save("enableSound", on, SetEnableSound)}
              />
            </Row>
            <Row label={<HelpLabel label={t("triggerMatchType")} tip={t("settings.triggerMatchTypeTip")} />}>
              <RadioGroup
                aria-label="triggerMatchType"
                value={form.triggerMatchType}
                onChange={(event) =>
                  save("triggerMatchType", event.target.value as Form["triggerMatchType"], SetTriggerMatchType)
                }
              >
                <Radio value="left">{t("triggerMatchTypeLeft")}</Radio>
                <Radio value="right">{t("triggerMatchTypeRight")}</Radio>
              </RadioGroup>
            </Row>

            <Divider align="left">{t("settings.section.system")}</Divider>
            <Row label={<HelpLabel label={t("settings.autostart")} tip={t("settings.autostartTip")} />}>
              <Switch aria-label="autostart" checked={form.autostart} onChange={(on) => save("autostart", on, SetAutostart)} />
            </Row>
            <Row label={<HelpLabel label={t("settings.minimizeToTray")} tip={t("settings.minimizeToTrayTip")} />}>
              <Switch aria-label="minimize" checked={form.minimize} onChange={(on) => save("minimize", on, SetMinimize)} />
            </Row>
          </>
        )}
      </ConfigGate>
    </div>
  );
}
