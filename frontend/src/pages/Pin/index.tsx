// The pin window: a picture floating on the desktop, on top of other windows
// unless the user says otherwise, dragged by the picture, with edit, copy,
// save, close and the always-on-top toggle as buttons and keys. Failures are
// shown in the window, which stays as it was.

import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent } from "react";
import { useLocation } from "react-router-dom";
import { useTranslation } from "react-i18next";
import { Toast, Tooltip } from "@douyinfe/semi-ui";
import { IconClose, IconCopy, IconEdit, IconSave } from "@douyinfe/semi-icons";
import { getCurrentWindow } from "../../bridge/window";
import { formatShortcut } from "../../components/Kbd";
import { ClosePinWindow } from "../../services/captureService";
import { loadImageUrl } from "../../utils/loadImage";
import { CaptureIcon } from "../../components/icons/captureIcons";
import { GetCaptureConfig } from "../../services/configService";
import { canEdit, copyPin, editPin, readPinParams, savePin, setAlwaysOnTop } from "./actions";
import "./index.css";

export default function PinPage() {
  const { t } = useTranslation();
  const { search } = useLocation();
  const pin = useMemo(() => readPinParams(search, getCurrentWindow().label), [search]);
  const [url, setUrl] = useState("");
  const [dragging, setDragging] = useState(false);
  const [onTop, setOnTop] = useState(true);
  const [toolbarOnHover, setToolbarOnHover] = useState(true);
  const busy = useRef(false);

  useEffect(() => {
    const previous = [document.documentElement.style.background, document.body.style.background];
    document.documentElement.style.background = "transparent";
    document.body.style.background = "transparent";
    return () => {
      [document.documentElement.style.background, document.body.style.background] = previous;
    };
  }, []);

  useEffect(() => {
    GetCaptureConfig().then(
      (config) => {
        setToolbarOnHover(config.pin.showToolbarOnHover);
        setOnTop(config.pin.alwaysOnTop);
        if (!config.pin.alwaysOnTop) {
          setAlwaysOnTop(pin, false).catch(() => setOnTop(true));
        }
      },
      (error) => console.error("[Pin] Failed to read the capture settings:", error),
    );
    if (pin.path) {
      loadImageUrl(pin.path).then(setUrl, (error) => console.error("[Pin] Failed to load image:", error));
    }
  }, [pin]);

  // One action at a time; a failure is shown in the window.
  const run = useCallback(
    (action: () => Promise<unknown>, failureKey: string) => {
      if (busy.current) return;
      busy.current = true;
      action()
        .catch((error) => Toast.error(`${t(failureKey)}: ${String(error)}`))
        .finally(() => (busy.current = false));
    },
    [t],
  );

  const actions = useMemo(
    () => ({
      close: () => void ClosePinWindow(pin.label).catch((error) => console.error("[Pin] Close failed:", error)),
      copy: () => pin.path && run(() => copyPin(pin), "toast.copy.error"),
      save: () => pin.path && run(() => savePin(pin), "toast.save.error"),
      edit: () => canEdit(pin) && run(() => editPin(pin), "toast.editor.openFailed"),
      toggle: () => run(() => setAlwaysOnTop(pin, !onTop).then(setOnTop), "toast.pin.error"),
    }),
    [pin, run, onTop],
  );

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        actions.close();
        return;
      }
      if (!(event.ctrlKey || event.metaKey)) return;
      const action = { c: actions.copy, s: actions.save, t: actions.toggle, r: actions.edit }[event.key.toLowerCase()];
      if (!action) return;
      event.preventDefault();
      action();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [actions]);

  const startDrag = (event: MouseEvent) => {
    if (event.button !== 0) return;
    setDragging(true);
    getCurrentWindow()
      .startDragging()
      .catch((error) => console.error("[Pin] Drag failed:", error));
  };

  const button = (key: string, shortcut: string, icon: JSX.Element, onClick: () => void, className = "") => (
    <Tooltip content={`${t(key)} (${formatShortcut(shortcut)})`} position="bottom">
      <button type="button" className={`mq-pin-button ${className}`} aria-label={t(key)} onClick={onClick}>
        {icon}
      </button>
    </Tooltip>
  );

  return (
    <div
      className={`mq-pin ${toolbarOnHover ? "mq-pin-hover-toolbar" : ""} ${dragging ? "mq-pin-dragging" : ""}`}
      data-testid="pin"
      onMouseUp={() => setDragging(false)}
    >
      {url && (
        <img className="mq-pin-image drag-area" src={url} alt="" draggable={false} onMouseDown={startDrag} />
      )}
      <span className="mq-pin-streak mq-pin-streak-top" />
      <span className="mq-pin-streak mq-pin-streak-bottom" />
      <div className="mq-pin-toolbar mq-pin-toolbar-left">
        {button(
          onTop ? "clipboard.unpin" : "clipboard.pin",
          "meta+t",
          <CaptureIcon name={onTop ? "pin" : "unpin"} size={12} />,
          actions.toggle,
          onTop ? "mq-pin-on-top" : "mq-pin-not-on-top",
        )}
      </div>
      <div className="mq-pin-toolbar mq-pin-toolbar-right">
        {canEdit(pin) && button("pin.edit", "meta+r", <IconEdit size="small" />, actions.edit)}
        {button("pin.copy", "meta+c", <IconCopy size="small" />, actions.copy)}
        {button("pin.save", "meta+s", <IconSave size="small" />, actions.save)}
        {button("pin.close", "esc", <IconClose size="small" />, actions.close, "mq-pin-close")}
      </div>
    </div>
  );
}
