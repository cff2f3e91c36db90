// The hotkey panel: the nine global hotkeys, each recorded by pressing it in
// its field. A chord is saved once, when a key other than a modifier
// completes it; modifiers alone only show in the field, and leaving the
// field then puts back what it showed before.

import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from "react";
import { Button, Divider, Input } from "@douyinfe/semi-ui";
import { useTranslation } from "react-i18next";
import { useGlobal } from "../../useGlobal";
import { useGoos } from "../../useGoos";
import { HotkeySaveError, useHotkeySetting, type HotkeyMember } from "../../useHotkeySetting";
import { formatHotkeyLabel } from "../../../utils/hotkey";
import { KeyRecorder } from "../../../utils/keyRecorder";
import type { Config } from "../../../types/records";
import { ConfigGate, HelpLabel, Row, toast } from "../common";

interface HotkeyRow {
  member: HotkeyMember;
  label: string;
  tip: string;
  /** The default is Alt+Shift+ this letter (⌘+⇧+ on a Mac, "5" for the screenshot there). */
  letter: string;
}

export const HOTKEY_SECTIONS: { title: string; rows: HotkeyRow[] }[] = [
  {
    title: "settings.section.windowHotkeys",
    rows: [
      { member: "toggleMainWindowHotkey", label: "切换主窗口", tip: "settings.toggleMainWindowTip", letter: "H" },
      { member: "toggleSearchHotkey", label: "搜索框", tip: "settings.toggleSearchTip", letter: "F" },
      { member: "toggleClipboardHotkey", label: "剪贴板窗口", tip: "settings.toggleClipboardTip", letter: "C" },
      { member: "captureHotkey", label: "截屏", tip: "settings.captureTip", letter: "S" },
    ],
  },
  {
    title: "settings.section.snippetHotkeys",
    rows: [
      { member: "createFromClipboardHotkey", label: "CreateFromClipboard", tip: "settings.createFromClipboardTip", letter: "V" },
      { member: "createSnippetHotkey", label: "CreateSnippet", tip: "settings.createSnippetTip", letter: "N" },
      { member: "editLastExpandedHotkey", label: "EditLastExpanded", tip: "settings.editLastExpandedTip", letter: "E" },
      { member: "reexpandLastHotkey", label: "ReexpandLast", tip: "settings.reexpandLastTip", letter: "R" },
    ],
  },
  {
    title: "settings.section.appControl",
    rows: [{ member: "toggleAppHotkey", label: "EnableDisable", tip: "settings.toggleAppTip", letter: "T" }],
  },
];

const ROWS = HOTKEY_SECTIONS.flatMap((section) => section.rows);

/** The order in which the reset button saves the defaults. */
export const RESET_ORDER: HotkeyMember[] = [
  "toggleMainWindowHotkey",
  "toggleAppHotkey",
  "toggleSearchHotkey",
  "toggleClipboardHotkey",
  "createFromClipboardHotkey",
  "createSnippetHotkey",
  "editLastExpandedHotkey",
  "reexpandLastHotkey",
  "captureHotkey",
];

export function defaultHotkey(member: HotkeyMember, isMac: boolean): string {
  const letter = ROWS.find((row) => row.member === member)!.letter;
  if (!isMac) return `Alt+Shift+${letter}`;
  return member === "captureHotkey" ? "⌘+⇧+5" : `⌘+⇧+${letter}`;
}

interface FieldHandle {
  /** Saves the text and shows it as a label. */
  reset: (text: string) => Promise<void>;
}

function HotkeyField({
  row,
  isMac,
  getConfig,
  register,
}: {
  row: HotkeyRow;
  isMac: boolean;
  getConfig: () => Promise<Config | undefined>;
  register: (member: HotkeyMember, handle: FieldHandle) => void;
}) {
  const { t } = useTranslation();
  const { getKey, setKey } = useHotkeySetting(row.member, getConfig);
  const [shown, setShown] = useState("");
  const recorder = useRef(new KeyRecorder());
  // What the field showed when recording began, and whether a chord is half pressed.
  const before = useRef("");
  const incomplete = useRef(false);

  useEffect(() => {
    // The stored text, as it is stored.
    getKey().then(setShown, () => undefined);
  }, [getKey]);

  /** Saves; a failure shows its text and the field the text put back. True when saved. */
  const save = useCallback(
    async (text: string): Promise<boolean> => {
      try {
        await setKey(text);
        return true;
      } catch (error) {
        const failure = error instanceof HotkeySaveError ? error : undefined;
        toast.error(failure ? String(failure.reason) : String(error));
        if (failure?.restored !== undefined) setShown(formatHotkeyLabel(failure.restored, isMac));
        return false;
      }
    },
    [setKey, isMac],
  );

  useEffect(
    () =>
      register(row.member, {
        reset: async (text) => {
          if (await save(text)) setShown(formatHotkeyLabel(text, isMac));
        },
      }),
    [register, row.member, save, isMac],
  );

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    event.preventDefault();
    event.stopPropagation();
    if (event.repeat) return;
    const text = recorder.current.press(event.nativeEvent);
    setShown(formatHotkeyLabel(text, isMac));
    if (recorder.current.complete()) {
      incomplete.current = false;
      void save(text);
    } else {
      incomplete.current = true;
    }
  };

  return (
    <span data-testid={`hotkey-${row.member}`}>
      <Input
        value={shown}
        placeholder={t("keyboardPlaceholder")}
        showClear
        onChange={() => undefined}
        onClear={() => {
          setShown("");
          void save("");
        }}
        onFocus={() => {
          recorder.current.reset();
          before.current = shown;
          incomplete.current = false;
        }}
        onBlur={() => {
          recorder.current.reset();
          if (incomplete.current) setShown(before.current);
          incomplete.current = false;
        }}
        onKeyDown={onKeyDown}
        onKeyUp={(event) => recorder.current.release(event.nativeEvent)}
      />
    </span>
  );
}

export default function Keyboard() {
  const { t } = useTranslation();
  const global = useGlobal();
  const { goos } = useGoos();
  const isMac = goos === "macOS";
  const fields = useRef(new Map<HotkeyMember, FieldHandle>());
  const [resetting, setResetting] = useState(false);

  // The fields are filled once, from the first record read; later refreshes
  // leave what the user recorded in place.
  const first = useRef<Config | undefined>(undefined);
  if (global.config && !first.current) first.current = global.config;
  const firstConfig = useCallback(async () => first.current, []);

  const register = useCallback((member: HotkeyMember, handle: FieldHandle) => {
    fields.current.set(member, handle);
    return () => void fields.current.delete(member);
  }, []);

  const reset = async () => {
    setResetting(true);
    try {
      for (const member of RESET_ORDER) await fields.current.get(member)?.reset(defaultHotkey(member, isMac));
    } finally {
      setResetting(false);
    }
  };

  return (
    <div data-panel="keyboard">
      <ConfigGate global={global}>
        {HOTKEY_SECTIONS.map((section) => (
          <div key={section.title}>
            <Divider align="left">{t(section.title)}</Divider>
            {section.rows.map((row) => (
              <Row key={row.member} span={15} label={<HelpLabel label={t(row.label)} tip={t(row.tip)} />}>
                <HotkeyField
                  row={row}
                  isMac={isMac}
                  getConfig={firstConfig}
                  register={register}
                />
              </Row>
            ))}
          </div>
        ))}
        <div style={{ marginTop: 16, textAlign: "right" }}>
          <Button loading={resetting} onClick={() => void reset()}>
            {t("ResetHotkeysToDefault")}
          </Button>
        </div>
      </ConfigGate>
    </div>
  );
}
