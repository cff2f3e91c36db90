// An image entry's thumbnail, 100 px high: a local image file through the
// shell's asset address, an address as it is, or the file's name when it is
// no image the web view shows. A load that fails is tried again 500 ms
// later, up to RETRIES times (the shell may still be writing the file); then
// the box offers a retry. A click on a loaded thumbnail opens the viewer and
// does not reach the row.

import { useEffect, useRef, useState } from "react";
import { ImagePreview } from "@douyinfe/semi-ui";
import { useTranslation } from "react-i18next";
import { convertFileSrc } from "../../bridge/shell";
import type { ClipboardItem } from "../../types/records";
import { thumbnailSource } from "./rows";

export const RETRIES = 6;
export const RETRY_MS = 500;

export default function Thumbnail({ item }: { item: ClipboardItem }) {
  const { t } = useTranslation();
  const source = thumbnailSource(item);
  const url = source.kind === "url" ? source.url : source.kind === "file" ? convertFileSrc(source.path) : null;
  const [attempt, setAttempt] = useState(0);
  const [failed, setFailed] = useState(false);
  const [loaded, setLoaded] = useState(false);
  const [viewing, setViewing] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout>>();
  useEffect(() => () => clearTimeout(timer.current), []);

  if (!url) {
    return (
      <div className="clip-thumb clip-thumb-name" title={source.kind === "name" ? source.name : undefined}>
        {source.kind === "name" ? source.name : "image"}
      </div>
    );
  }
  if (failed) {
    return (
      <div
        className="clip-thumb clip-thumb-failed"
        role="button"
        onClick={(event) => {
          event.stopPropagation();
          setFailed(false);
          setAttempt((n) => n + 1);
        }}
      >
        {t("clipboard.loadFailed")}
      </div>
    );
  }
  // A changed key makes a fresh <img>, which loads the address again.
  return (
    <>
      <img
        key={attempt}
        className="clip-thumb"
        src={url}
        alt=""
        draggable={false}
        onLoad={() => setLoaded(true)}
        onError={() => {
          setLoaded(false);
          if (attempt % (RETRIES + 1) < RETRIES) {
            timer.current = setTimeout(() => setAttempt((n) => n + 1), RETRY_MS);
          } else {
            setFailed(true);
          }
        }}
        onClick={(event) => {
          if (!loaded) return;
          event.stopPropagation();
          setViewing(true);
        }}
      />
      {viewing && <ImagePreview src={url} visible onVisibleChange={(visible) => setViewing(visible)} />}
    </>
  );
}
