// The toast: the progress of a capture action (copy, save, pin, recognition)
// in a small dark box. The back end creates the window with the action in the
// route's query; the page polls the toast state every 100 ms until the action
// is marked finished ("success") or failed ("error"), shows that for 800 ms,
// fades out for 800 ms and closes its window. An action that never finishes
// fades out after 10 s.

import { useEffect, useState } from "react";
import { useLocation } from "react-router-dom";
import { useTranslation } from "react-i18next";
import { invoke } from "../../bridge/transport";
import { getCurrentWindow } from "../../bridge/window";
import type { ToastState } from "../../types/records";
import "./index.css";

export const POLL_MS = 100;
export const LIMIT_MS = 10_000;
export const SHOW_MS = 800;
export const FADE_MS = 800;

type Status = "loading" | "success" | "error" | "fadeout";
type Outcome = "success" | "error";

function Icon({ status }: { status: Exclude<Status, "fadeout"> }) {
  if (status === "loading") {
    return (
      <svg className="mq-toast-icon mq-toast-spinner" viewBox="0 0 36 36" aria-hidden="true">
        <circle cx="18" cy="18" r="14" fill="none" stroke="rgba(255,255,255,.25)" strokeWidth="3" />
        <path d="M18 4 A14 14 0 0 1 32 18" fill="none" stroke="#fff" strokeWidth="3" strokeLinecap="round" />
      </svg>
    );
  }
  return (
    <svg className="mq-toast-icon" viewBox="0 0 36 36" aria-hidden="true" data-icon={status}>
      <circle cx="18" cy="18" r="15" fill="none" stroke="#fff" strokeWidth="2.5" />
      {status === "success" ? (
        <path d="M11 18.5 L16 23.5 L25.5 13.5" fill="none" stroke="#fff" strokeWidth="2.8" strokeLinecap="round" strokeLinejoin="round" />
      ) : (
        <path d="M13 13 L23 23 M23 13 L13 23" fill="none" stroke="#fff" strokeWidth="2.8" strokeLinecap="round" />
      )}
    </svg>
  );
}

export default function ToastPage() {
  const { t, ready } = useTranslation();
  const { search } = useLocation();
  const action = new URLSearchParams(search).get("action") || "copy";
  const [status, setStatus] = useState<Status>("loading");
  // What a fading toast still says: how its action ended.
  const [outcome, setOutcome] = useState<Outcome>("success");

  useEffect(() => {
    const timers: ReturnType<typeof setTimeout>[] = [];
    let ended = false;
    const fadeAndClose = () => {
      setStatus("fadeout");
      timers.push(
        setTimeout(
          () =>
            getCurrentWindow()
              .close()
              .catch((error) => console.error("[Toast] Close error:", error)),
          FADE_MS,
        ),
      );
    };
    const limit = setTimeout(() => {
      ended = true;
      clearInterval(poll);
      fadeAndClose();
    }, LIMIT_MS);
    const poll = setInterval(() => {
      invoke<ToastState | null>("get_toast_state").then(
        (state) => {
          if (ended || (state?.status !== "success" && state?.status !== "error")) return;
          ended = true;
          clearInterval(poll);
          clearTimeout(limit);
          setOutcome(state.status);
          setStatus(state.status);
          timers.push(setTimeout(fadeAndClose, SHOW_MS));
        },
        (error) => console.error("[Toast] Poll error:", error),
      );
    }, POLL_MS);
    return () => {
      clearInterval(poll);
      clearTimeout(limit);
      timers.forEach(clearTimeout);
    };
  }, []);

  const shown: Exclude<Status, "fadeout"> = status === "fadeout" ? outcome : status;
  return (
    <div className="mq-toast-page" data-route="/toast">
      <div className={status === "fadeout" ? "mq-toast mq-toast-fadeout" : "mq-toast"} data-status={status}>
        <div key={shown} className="mq-toast-content">
          <Icon status={shown} />
          <span className="mq-toast-text">{ready ? t(`toast.${action}.${shown}`) : ""}</span>
        </div>
      </div>
    </div>
  );
}
