// The fill-in window: the snippet's content as a sentence with an input in
// place of each field. The back end opens it with "fillin-request" (insert) or
// "fillin-request-copy-only" and waits for `submit_fillin`,
// `submit_fillin_copy_only` or `cancel_fillin` with the request's id.
//
// A failed answer (an expired request among them) keeps the request and the
// user's values on screen with the back end's text. A request that replaces
// one on screen says so until the next answer or request. Rich content is
// shown as HTML: the whole content is sanitised once, with a placeholder at
// each field, and the controls are mounted into the placeholders, so
// formatting around a field holds and no markup of the content ever runs.

import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type MouseEvent, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { Button, Checkbox, Input, Popover, Select, Spin, Tag } from "@douyinfe/semi-ui";
import { IconHelpCircle } from "@douyinfe/semi-icons";
import { useTranslation } from "react-i18next";
import { useEvent } from "../../bridge/events";
import { invoke } from "../../bridge/transport";
import { getCurrentWindow } from "../../bridge/window";
import FloatingWindow, { startWindowDrag } from "../../components/FloatingWindow";
import { Kbd } from "../../components/Kbd";
import { useTheme } from "../../hooks/useTheme";
import type { FillInRequest, FillInVariable } from "../../types/records";
import { sanitizeHtml } from "../../utils/sanitizeHtml";
import {
  checkKey,
  completeVariables,
  dateText,
  formKey,
  initialValues,
  isInputField,
  layoutSentence,
  type FormValues,
  type SentencePiece,
} from "./form";
import "./index.css";

/** The buttons act this long after the click, once the press has set the busy flag. */
const CLICK_DELAY_MS = 100;
/** A focus loss cancels the form when the focus has not come back this soon. */
const FOCUS_LOSS_MS = 200;

const errorText = (error: unknown) => (typeof error === "string" ? error : String((error as Error)?.message ?? error));

// Performance marks of the window's latency: the request's arrival, and the
// second frame after its form rendered (it is on screen then).
function markArrival(): void {
  performance.mark("fillin-request");
}
function markPainted(): void {
  requestAnimationFrame(() => requestAnimationFrame(() => performance.mark("fillin-painted")));
}

export default function FillInPage() {
  const { t } = useTranslation();
  useTheme();
  const [request, setRequest] = useState<FillInRequest | null>(null);
  const [values, setValues] = useState<FormValues>({});
  const [copyMode, setCopyMode] = useState(false);
  const [submitting, setSubmitting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [replaced, setReplaced] = useState(false);
  const requestRef = useRef<FillInRequest | null>(null);
  const valuesRef = useRef<FormValues>({});
  const busy = useRef(false);
  const focused = useRef(true);
  const lossTimer = useRef<ReturnType<typeof setTimeout>>(undefined);
  const firstInput = useRef<HTMLInputElement | null>(null);
  requestRef.current = request;
  valuesRef.current = values;

  const clearForm = useCallback(() => {
    requestRef.current = null;
    setRequest(null);
    setValues({});
    setCopyMode(false);
  }, []);

  const receive = (payload: FillInRequest, copyOnly: boolean) => {
    markArrival();
    console.debug(copyOnly ? "[FillIn] Received copy-only request:" : "[FillIn] Received request:", payload);
    const shown = requestRef.current;
    if (shown && shown.requestId !== payload.requestId) console.warn("[FillIn] Replaced request:", shown.requestId);
    setReplaced(shown !== null && shown.requestId !== payload.requestId);
    setError(null);
    requestRef.current = payload;
    setRequest(payload);
    setValues(initialValues(payload.variables));
    setCopyMode(copyOnly);
  };
  useEvent<FillInRequest>("fillin-request", (payload) => receive(payload, false));
  useEvent<FillInRequest>("fillin-request-copy-only", (payload) => receive(payload, true));

  useLayoutEffect(() => {
    if (!request) return;
    firstInput.current?.focus();
    markPainted();
  }, [request]);

  const send = useCallback(
    async (copy: boolean) => {
      const shown = requestRef.current;
      if (!shown) return;
      busy.current = true;
      setSubmitting(true);
      setError(null);
      setReplaced(false);
      const tag = copy ? " (copy-only)" : "";
      const variables = completeVariables(shown.variables, valuesRef.current);
      console.debug(`[FillIn] Form values${tag}:`, valuesRef.current);
      console.debug(`[FillIn] Completed variables${tag}:`, variables);
      try {
        await invoke(copy ? "submit_fillin_copy_only" : "submit_fillin", { requestId: shown.requestId, variables });
        if (requestRef.current?.requestId === shown.requestId) clearForm();
      } catch (e) {
        console.error(copy ? "[FillIn] Submit copy-only error:" : "[FillIn] Submit error:", e);
        if (requestRef.current?.requestId === shown.requestId) setError(errorText(e));
      } finally {
        setSubmitting(false);
        busy.current = false;
      }
    },
    [clearForm],
  );

  const cancel = useCallback(() => {
    const shown = requestRef.current;
    clearForm();
    setError(null);
    setReplaced(false);
    if (shown) {
      invoke("cancel_fillin", { requestId: shown.requestId }).catch((e) => console.error("[FillIn] Cancel error:", e));
    } else {
      getCurrentWindow()
        .hide()
        .catch((e) => console.error("[FillIn] Hide error:", e));
    }
  }, [clearForm]);

  // Escape cancels; Ctrl (or Meta) + Enter submits, or copies with Shift or in copy mode.
  const onKey = useRef<(event: KeyboardEvent) => void>(() => undefined);
  onKey.current = (event) => {
    if (event.key === "Escape") {
      cancel();
    } else if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      void send(event.shiftKey || copyMode);
    }
  };
  useEffect(() => {
    const listener = (event: KeyboardEvent) => onKey.current(event);
    document.addEventListener("keydown", listener);
    return () => document.removeEventListener("keydown", listener);
  }, []);

  // A focus loss cancels the form unless the focus comes back or a button is busy.
  useEffect(() => {
    let stopped = false;
    let stop: (() => void) | undefined;
    getCurrentWindow()
      .onFocusChanged((isFocused) => {
        focused.current = isFocused;
        clearTimeout(lossTimer.current);
        if (isFocused) {
          firstInput.current?.focus();
        } else if (requestRef.current && !busy.current) {
          lossTimer.current = setTimeout(() => {
            if (!focused.current && !busy.current) cancel();
          }, FOCUS_LOSS_MS);
        }
      })
      .then(
        (unlisten) => (stopped ? unlisten() : (stop = unlisten)),
        (e) => console.error("[FillIn] Failed to follow the window's focus:", e),
      );
    return () => {
      stopped = true;
      stop?.();
      clearTimeout(lossTimer.current);
    };
  }, [cancel]);

  const press = () => {
    busy.current = true;
  };
  const clickLater = (copy: boolean) => () => setTimeout(() => void send(copy), CLICK_DELAY_MS);

  if (!request) {
    return (
      <FloatingWindow dataWindow="fillin" enableDragRegion={false}>
        <div className="mq-fillin-waiting" onMouseDown={startWindowDrag}>
          <Spin size="middle" />
          <span>{t("等待输入")}...</span>
        </div>
      </FloatingWindow>
    );
  }

  const setValue = (key: string, value: string | boolean) => setValues((current) => ({ ...current, [key]: value }));
  const firstField = [...request.variables].filter(isInputField).sort((a, b) => a.start - b.start)[0];
  const focusTarget = firstField && (firstField.varType === "text" || firstField.varType === "area") ? firstField : null;

  const control = (field: FillInVariable, index: number): ReactNode => (
    <FieldControl
      key={index}
      field={field}
      values={values}
      onChange={setValue}
      inputRef={field === focusTarget ? (element) => (firstInput.current = element) : undefined}
    />
  );

  return (
    <FloatingWindow dataWindow="fillin" enableDragRegion={false}>
      <div className="mq-fillin-header" onMouseDown={startWindowDrag}>
        <span className="mq-fillin-title">{t("填写变量")}</span>
        <Tag color="blue" size="small">
          {request.env}
        </Tag>
      </div>
      <div className="mq-fillin-body">
        <Sentence request={request} render={control} />
      </div>
      <div className="mq-fillin-footer">
        <Popover
          position="topLeft"
          showArrow
          content={
            <div className="mq-fillin-keys">
              <div>
                <Kbd styled shortcut="esc" /> {t("取消")}
              </div>
              <div>
                <Kbd styled shortcut="meta+enter" /> {copyMode ? t("复制") : t("确认")}
              </div>
              {!copyMode && (
                <div>
                  <Kbd styled shortcut="meta+shift+enter" /> {t("复制")}
                </div>
              )}
            </div>
          }
        >
          <IconHelpCircle className="mq-fillin-help" style={{ fontSize: 16 }} />
        </Popover>
        <span className={error ? "mq-fillin-note mq-fillin-error" : "mq-fillin-note"} role={error ? "alert" : "status"}>
          {error ?? (replaced ? t("fillin.replaced") : "")}
        </span>
        <span className="mq-fillin-buttons">
          <Button size="small" onClick={cancel}>
            {t("取消")}
          </Button>
          {!copyMode && (
            <Button size="small" loading={submitting} onMouseDown={press} onClick={clickLater(true)}>
              {t("复制")}
            </Button>
          )}
          <Button
            size="small"
            theme="solid"
            type="primary"
            loading={submitting}
            onMouseDown={press}
            onClick={clickLater(copyMode)}
          >
            {copyMode ? t("复制") : t("确认")}
          </Button>
        </span>
      </div>
    </FloatingWindow>
  );
}

// ---------------------------------------------------------------------------
// The sentence

function Sentence({ request, render }: { request: FillInRequest; render: (field: FillInVariable, index: number) => ReactNode }) {
  const pieces = useMemo(() => layoutSentence(request.content, request.variables), [request]);
  if (request.env === "rich") return <RichSentence pieces={pieces} render={render} />;
  return (
    <div className="mq-fillin-sentence mq-fillin-plain">
      {pieces.map((piece, i) => ("text" in piece ? <span key={`t${i}`}>{piece.text}</span> : render(piece.field, piece.index)))}
    </div>
  );
}

// Links in the content are shown, not followed: this window is no browser.
const keepLinks = (event: MouseEvent) => {
  if ((event.target as Element).closest?.("a")) event.preventDefault();
};

function RichSentence({ pieces, render }: { pieces: SentencePiece[]; render: (field: FillInVariable, index: number) => ReactNode }) {
  // A new token for every content, so that no markup of the content can pose as a placeholder.
  const token = useMemo(() => `${Math.random().toString(36).slice(2)}${Date.now().toString(36)}`, [pieces]);
  const html = useMemo(
    () =>
      sanitizeHtml(
        pieces.map((p) => ("text" in p ? p.text : `<span data-mq-field="${token}-${p.index}"></span>`)).join(""),
        ["data-mq-field"],
      ),
    [pieces, token],
  );
  const container = useRef<HTMLDivElement>(null);
  const [slots, setSlots] = useState<Map<number, Element> | null>(null);
  useLayoutEffect(() => {
    const found = new Map<number, Element>();
    for (const element of container.current?.querySelectorAll(`span[data-mq-field^="${token}-"]`) ?? []) {
      found.set(Number(element.getAttribute("data-mq-field")!.slice(token.length + 1)), element);
    }
    setSlots(found);
  }, [html, token]);
  const fields = pieces.filter((p): p is { field: FillInVariable; index: number } => "field" in p);
  return (
    <>
      <div ref={container} className="mq-fillin-sentence mq-fillin-rich" onClick={keepLinks} dangerouslySetInnerHTML={{ __html: html }} />
      {slots &&
        fields.map(({ field, index }) => {
          const slot = slots.get(index);
          // A field inside a tag or an attribute has no place of its own: it follows the text.
          return slot ? createPortal(render(field, index), slot, `f${index}`) : <span key={`f${index}`}>{render(field, index)}</span>;
        })}
    </>
  );
}

// ---------------------------------------------------------------------------
// Controls

interface ControlProps {
  field: FillInVariable;
  values: FormValues;
  onChange: (key: string, value: string | boolean) => void;
  inputRef?: (element: HTMLInputElement | null) => void;
}

function FieldControl({ field, values, onChange, inputRef }: ControlProps) {
  const { t } = useTranslation();
  const key = formKey(field);
  switch (field.varType) {
    case "text":
    case "area":
      return (
        <Input
          ref={inputRef}
          size="small"
          className="mq-fillin-control"
          style={{ width: field.width ?? (field.varType === "area" ? 200 : 120) }}
          placeholder={field.name}
          value={String(values[key] ?? "")}
          onChange={(value) => onChange(key, value)}
        />
      );
    case "note":
      return (
        <Tag color="amber" className="mq-fillin-control">
          📝 {field.default || field.name}
        </Tag>
      );
    case "check":
      return (
        <Checkbox className="mq-fillin-control mq-fillin-inline" checked={values[key] === true} onChange={(e) => onChange(key, Boolean(e.target.checked))}>
          {field.default || field.name}
        </Checkbox>
      );
    case "menu":
      return (
        <span className="mq-fillin-control mq-fillin-menu">
          {field.isCheck !== null && field.isCheck !== undefined && (
            <Checkbox checked={values[checkKey(field)] === true} onChange={(e) => onChange(checkKey(field), Boolean(e.target.checked))} />
          )}
          {field.info && <span className="mq-fillin-info">{field.info}</span>}
          <Select
            size="small"
            style={{ width: field.width ?? 100 }}
            value={String(values[key] ?? "")}
            onChange={(value) => onChange(key, String(value))}
            optionList={(field.options ?? []).map((option) => ({ label: option, value: option }))}
          />
        </span>
      );
    case "date":
      return (
        <Tag color="cyan" className="mq-fillin-control">
          📅 {dateText(field)}
        </Tag>
      );
    case "clavier": {
      const modifiers = field.modifiers ?? [];
      return (
        <Tag color="violet" className="mq-fillin-control">
          ⌨️ {modifiers.join("+")}
          {modifiers.length > 0 ? "+" : ""}
          {field.key}
        </Tag>
      );
    }
    case "clipboard":
      return (
        <Tag color="green" className="mq-fillin-control">
          📋 {t("剪贴板")}
        </Tag>
      );
    case "cursor":
      return (
        <Tag color="orange" className="mq-fillin-control">
          ▎{t("光标")}
        </Tag>
      );
    default:
      return (
        <Tag color="grey" className="mq-fillin-control">
          {field.raw}
        </Tag>
      );
  }
}
