// The capture toolbar beside the selected region: the annotation tools, colour,
// stroke width and font size, undo, redo and clear all, then the finishing
// actions. One popup is open at a time; a mouse-down on the toolbar never
// reaches the page below.

import { forwardRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Slider, Tooltip } from "@douyinfe/semi-ui";
import { IconArrowDown, IconCopy, IconDelete, IconEdit, IconRedo, IconSave, IconSpin, IconUndo, IconVideo } from "@douyinfe/semi-icons";
import { CaptureIcon } from "../../components/icons/captureIcons";
import { PALETTE, type AnnotationState, type ToolKey } from "../../utils/annotation/model";

export const CAPTURE_TOOLS: readonly ToolKey[] = [
  "rect",
  "ellipse",
  "arrow",
  "line",
  "pen",
  "highlight",
  "text",
  "number",
  "mosaic",
  "eraser",
];

export type ToolbarAction = "ocr" | "pin" | "save" | "edit" | "copy" | "gif" | "scroll";

export interface CaptureToolbarProps {
  state: AnnotationState;
  /** Tool, colour, width or size changed: the selection is cleared as well. */
  onSettings(changes: Partial<Pick<AnnotationState, "tool" | "color" | "strokeWidth" | "fontSize">>): void;
  canUndo: boolean;
  canRedo: boolean;
  onUndo(): void;
  onRedo(): void;
  onClear(): void;
  ocrLoading: boolean;
  /** The region is large enough for a GIF recording or a scrolling capture. */
  canRecord: boolean;
  onAction(action: ToolbarAction): void;
  style?: React.CSSProperties;
}

type Popup = "color" | "stroke" | "font" | null;

function ToolbarButton(props: {
  label: string;
  active?: boolean;
  disabled?: boolean;
  onClick(): void;
  children: ReactNode;
}) {
  return (
    <Tooltip content={props.label} position="top">
      <button
        type="button"
        aria-label={props.label}
        aria-pressed={props.active}
        className={`mq-capture-tool${props.active ? " mq-capture-tool-active" : ""}`}
        disabled={props.disabled}
        onClick={props.onClick}
      >
        {props.children}
      </button>
    </Tooltip>
  );
}

const CaptureUnifiedToolbar = forwardRef<HTMLDivElement, CaptureToolbarProps>(function CaptureUnifiedToolbar(props, ref) {
  const { t } = useTranslation();
  const { state } = props;
  const [popup, setPopup] = useState<Popup>(null);
  const toggle = (which: Popup) => setPopup((open) => (open === which ? null : which));

  return (
    <div
      ref={ref}
      className="mq-capture-toolbar"
      style={props.style}
      data-testid="capture-toolbar"
      onMouseDown={(event) => event.stopPropagation()}
      onMouseUp={(event) => event.stopPropagation()}
      onDoubleClick={(event) => event.stopPropagation()}
    >
      <ToolbarButton
        label={t("capture.tool.select")}
        active={state.tool === "select"}
        onClick={() => {
          props.onSettings({ tool: "select" });
          setPopup(null);
        }}
      >
        <CaptureIcon name="select" />
      </ToolbarButton>
      <span className="mq-capture-separator" />
      {CAPTURE_TOOLS.map((tool) => (
        <ToolbarButton
          key={tool}
          label={t(`capture.tool.${tool}`)}
          active={state.tool === tool}
          onClick={() => {
            props.onSettings({ tool });
            setPopup(null);
          }}
        >
          <CaptureIcon name={tool} />
        </ToolbarButton>
      ))}
      <span className="mq-capture-separator" />
      <div className="mq-capture-popup-anchor">
        <ToolbarButton label={t("capture.tool.color")} onClick={() => toggle("color")}>
          <span className="mq-capture-swatch" style={{ background: state.color }} />
        </ToolbarButton>
        {popup === "color" && (
          <div className="mq-capture-popup mq-capture-palette" role="listbox" aria-label={t("capture.tool.color")}>
            {PALETTE.map((color) => (
              <button
                key={color}
                type="button"
                role="option"
                aria-selected={color === state.color}
                aria-label={color}
                className={`mq-capture-palette-swatch${color === state.color ? " mq-capture-palette-current" : ""}`}
                style={{ background: color }}
                onClick={() => {
                  props.onSettings({ color });
                  setPopup(null);
                }}
              />
            ))}
          </div>
        )}
      </div>
      <div className="mq-capture-popup-anchor">
        <ToolbarButton label={t("capture.tool.strokeWidth")} onClick={() => toggle("stroke")}>
          <span className="mq-capture-dot" style={{ width: Math.min(2 * state.strokeWidth, 12), height: Math.min(2 * state.strokeWidth, 12) }} />
        </ToolbarButton>
        {popup === "stroke" && (
          <div className="mq-capture-popup">
            <div className="mq-capture-popup-title">{t("capture.tool.strokeWidth")}</div>
            <Slider min={1} max={20} value={state.strokeWidth} onChange={(v) => props.onSettings({ strokeWidth: Number(v) })} />
          </div>
        )}
      </div>
      <div className="mq-capture-popup-anchor">
        <ToolbarButton label={t("capture.tool.fontSize")} onClick={() => toggle("font")}>
          <CaptureIcon name="text" />
        </ToolbarButton>
        {popup === "font" && (
          <div className="mq-capture-popup">
            <div className="mq-capture-popup-title">{t("capture.tool.fontSize")}</div>
            <Slider min={12} max={96} value={state.fontSize} onChange={(v) => props.onSettings({ fontSize: Number(v) })} />
          </div>
        )}
      </div>
      <span className="mq-capture-separator" />
      <ToolbarButton label={t("capture.tool.undo")} disabled={!props.canUndo} onClick={props.onUndo}>
        <IconUndo size="small" />
      </ToolbarButton>
      <ToolbarButton label={t("capture.tool.redo")} disabled={!props.canRedo} onClick={props.onRedo}>
        <IconRedo size="small" />
      </ToolbarButton>
      <ToolbarButton label={t("capture.tool.clear")} onClick={props.onClear}>
        <IconDelete size="small" />
      </ToolbarButton>
      <span className="mq-capture-separator" />
      <ToolbarButton label={t("capture.gifRecording")} disabled={!props.canRecord} onClick={() => props.onAction("gif")}>
        <IconVideo size="small" />
      </ToolbarButton>
      <ToolbarButton label={t("capture.scrollCapture")} disabled={!props.canRecord} onClick={() => props.onAction("scroll")}>
        <IconArrowDown size="small" />
      </ToolbarButton>
      <span className="mq-capture-separator" />
      <ToolbarButton label={t("capture.ocrExtract")} disabled={props.ocrLoading} onClick={() => props.onAction("ocr")}>
        {props.ocrLoading ? <IconSpin spin size="small" /> : <CaptureIcon name="ocr" />}
      </ToolbarButton>
      <ToolbarButton label={t("capture.pin")} onClick={() => props.onAction("pin")}>
        <CaptureIcon name="pin" />
      </ToolbarButton>
      <ToolbarButton label={t("capture.saveAs")} onClick={() => props.onAction("save")}>
        <IconSave size="small" />
      </ToolbarButton>
      <ToolbarButton label={t("capture.editImage")} onClick={() => props.onAction("edit")}>
        <IconEdit size="small" />
      </ToolbarButton>
      <ToolbarButton label={t("capture.copyToClipboard")} onClick={() => props.onAction("copy")}>
        <IconCopy size="small" />
      </ToolbarButton>
    </div>
  );
});

export default CaptureUnifiedToolbar;
