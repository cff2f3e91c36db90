// The image editor's annotation toolbar: tool groups (a group of two shows its
// last used tool, its other tool behind a corner arrow), the number badge
// size, colour with a custom picker, stroke width and font size, undo, redo
// and clear all. Vertical in the editor (popups open to the right),
// horizontal elsewhere (popups open above). One popup is open at a time.

import { useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { InputNumber, Slider, Tooltip } from "@douyinfe/semi-ui";
import { IconDelete, IconRedo, IconUndo } from "@douyinfe/semi-icons";
import { CaptureIcon } from "../icons/captureIcons";
import { formatShortcut } from "../Kbd";
import { PALETTE, STROKE_PRESETS, type AnnotationState, type ToolKey } from "../../utils/annotation/model";
import "./index.css";

export type ToolSettingsChange = Partial<Pick<AnnotationState, "tool" | "color" | "strokeWidth" | "fontSize" | "numberSize">>;

export interface AnnotationToolbarProps {
  state: AnnotationState;
  /** The change, with the selection cleared. */
  onChange(changes: ToolSettingsChange): void;
  onUndo(): void;
  onRedo(): void;
  onClear(): void;
  canUndo: boolean;
  canRedo: boolean;
  horizontal?: boolean;
}

const GROUPS: { key: string; tools: ToolKey[] }[] = [
  { key: "select", tools: ["select"] },
  { key: "shapes", tools: ["rect", "ellipse"] },
  { key: "lines", tools: ["arrow", "line"] },
  { key: "draw", tools: ["pen", "highlight"] },
  { key: "text", tools: ["text"] },
  { key: "number", tools: ["number"] },
  { key: "effects", tools: ["blur", "mosaic"] },
  { key: "eraser", tools: ["eraser"] },
];

const NUMBER_SIZES = [16, 20, 24, 28, 32];
const FONT_PRESETS = [16, 20, 24, 32, 40];

function Popup({ children, horizontal }: { children: ReactNode; horizontal: boolean }) {
  return (
    <div className={`mq-annotation-popup ${horizontal ? "mq-annotation-popup-above" : "mq-annotation-popup-right"}`} onMouseDown={(e) => e.stopPropagation()}>
      {children}
    </div>
  );
}

export default function AnnotationToolbar(props: AnnotationToolbarProps) {
  const { t } = useTranslation();
  const { state, horizontal = false } = props;
  const [popup, setPopup] = useState<string | null>(null);
  const [shown, setShown] = useState<Record<string, ToolKey>>({ shapes: "rect", lines: "arrow", draw: "pen", effects: "blur" });
  const toggle = (which: string) => setPopup((open) => (open === which ? null : which));
  const choose = (group: string, tool: ToolKey) => {
    setShown((s) => ({ ...s, [group]: tool }));
    props.onChange({ tool });
    setPopup(null);
  };
  const toolLabel = (tool: ToolKey) => t(`capture.tool.${tool}`);

  return (
    <div className={`mq-annotation-toolbar ${horizontal ? "mq-annotation-toolbar-horizontal" : ""}`} data-testid="annotation-toolbar">
      {GROUPS.map((group) => {
        const tool = shown[group.key] ?? group.tools[0];
        const active = group.tools.includes(state.tool);
        const hasMenu = group.tools.length > 1 || group.key === "number";
        return (
          <div key={group.key} className="mq-annotation-group">
            <Tooltip content={toolLabel(tool)} position={horizontal ? "top" : "right"}>
              <button
                type="button"
                aria-label={toolLabel(tool)}
                aria-pressed={active}
                className={`mq-annotation-button${active ? " mq-annotation-active" : ""}`}
                onClick={() => choose(group.key, tool)}
              >
                <CaptureIcon name={tool} size={18} />
              </button>
            </Tooltip>
            {hasMenu && (
              <button type="button" className="mq-annotation-corner" aria-label={`${toolLabel(tool)} …`} onClick={() => toggle(group.key)} />
            )}
            {popup === group.key && (
              <Popup horizontal={horizontal}>
                {group.key === "number" ? (
                  <>
                    <div className="mq-annotation-popup-title">{t("capture.tool.numberSize")}</div>
                    <div className="mq-annotation-row">
                      {NUMBER_SIZES.map((size) => (
                        <button
                          key={size}
                          type="button"
                          className={`mq-annotation-chip${state.numberSize === size ? " mq-annotation-active" : ""}`}
                          onClick={() => {
                            props.onChange({ numberSize: size });
                            setPopup(null);
                          }}
                        >
                          {size}
                        </button>
                      ))}
                    </div>
                  </>
                ) : (
                  group.tools.map((choice) => (
                    <button key={choice} type="button" className="mq-annotation-menu-item" onClick={() => choose(group.key, choice)}>
                      <CaptureIcon name={choice} size={16} /> {toolLabel(choice)}
                    </button>
                  ))
                )}
              </Popup>
            )}
          </div>
        );
      })}
      <span className="mq-annotation-separator" />
      <div className="mq-annotation-group">
        <Tooltip content={t("capture.tool.color")} position={horizontal ? "top" : "right"}>
          <button type="button" aria-label={t("capture.tool.color")} className="mq-annotation-button" onClick={() => toggle("color")}>
            <span className="mq-annotation-swatch" style={{ background: state.color }} />
          </button>
        </Tooltip>
        {popup === "color" && (
          <Popup horizontal={horizontal}>
            <div className="mq-annotation-palette">
              {PALETTE.map((color) => (
                <button
                  key={color}
                  type="button"
                  aria-label={color}
                  className={`mq-annotation-palette-swatch${color === state.color ? " mq-annotation-palette-current" : ""}`}
                  style={{ background: color }}
                  onClick={() => {
                    props.onChange({ color });
                    setPopup(null);
                  }}
                />
              ))}
            </div>
            <hr />
            <label className="mq-annotation-row">
              {t("capture.tool.customColor")}
              <input type="color" value={state.color} onChange={(e) => props.onChange({ color: e.target.value })} onBlur={() => setPopup(null)} />
            </label>
          </Popup>
        )}
      </div>
      <div className="mq-annotation-group">
        <Tooltip content={t("capture.tool.strokeWidth")} position={horizontal ? "top" : "right"}>
          <button type="button" aria-label={t("capture.tool.strokeWidth")} className="mq-annotation-button" onClick={() => toggle("stroke")}>
            <span className="mq-annotation-dot" style={{ width: Math.min(2 * state.strokeWidth, 16), height: Math.min(2 * state.strokeWidth, 16) }} />
          </button>
        </Tooltip>
        {popup === "stroke" && (
          <Popup horizontal={horizontal}>
            <div className="mq-annotation-popup-title">{t("capture.tool.strokeWidth")}</div>
            <Slider min={1} max={20} value={state.strokeWidth} onChange={(v) => props.onChange({ strokeWidth: Number(v) })} />
            <InputNumber min={1} max={20} value={state.strokeWidth} onNumberChange={(v) => props.onChange({ strokeWidth: Number.isFinite(v) ? v : 1 })} />
            <div className="mq-annotation-row">
              {STROKE_PRESETS.slice(0, 5).map((w) => (
                <button
                  key={w}
                  type="button"
                  className="mq-annotation-chip"
                  onClick={() => {
                    props.onChange({ strokeWidth: w });
                    setPopup(null);
                  }}
                >
                  {w}
                </button>
              ))}
            </div>
          </Popup>
        )}
      </div>
      <div className="mq-annotation-group">
        <Tooltip content={t("capture.tool.fontSize")} position={horizontal ? "top" : "right"}>
          <button type="button" aria-label={t("capture.tool.fontSize")} className="mq-annotation-button" onClick={() => toggle("font")}>
            <CaptureIcon name="text" size={16} />
          </button>
        </Tooltip>
        {popup === "font" && (
          <Popup horizontal={horizontal}>
            <div className="mq-annotation-popup-title">{t("capture.tool.fontSize")}</div>
            <Slider min={12} max={96} value={state.fontSize} onChange={(v) => props.onChange({ fontSize: Number(v) })} />
            <InputNumber min={8} max={128} value={state.fontSize} onNumberChange={(v) => props.onChange({ fontSize: Number.isFinite(v) ? v : 8 })} />
            <div className="mq-annotation-row">
              {FONT_PRESETS.map((size) => (
                <button
                  key={size}
                  type="button"
                  className="mq-annotation-chip"
                  onClick={() => {
                    props.onChange({ fontSize: size });
                    setPopup(null);
                  }}
                >
                  {size}
                </button>
              ))}
            </div>
          </Popup>
        )}
      </div>
      <span className="mq-annotation-separator" />
      <Tooltip content={`${t("capture.tool.undo")} (${formatShortcut("meta+z")})`} position={horizontal ? "top" : "right"}>
        <button type="button" aria-label={t("capture.tool.undo")} className="mq-annotation-button" disabled={!props.canUndo} onClick={props.onUndo}>
          <IconUndo />
        </button>
      </Tooltip>
      <Tooltip content={`${t("capture.tool.redo")} (${formatShortcut("meta+shift+z")})`} position={horizontal ? "top" : "right"}>
        <button type="button" aria-label={t("capture.tool.redo")} className="mq-annotation-button" disabled={!props.canRedo} onClick={props.onRedo}>
          <IconRedo />
        </button>
      </Tooltip>
      <Tooltip content={t("capture.tool.clear")} position={horizontal ? "top" : "right"}>
        <button type="button" aria-label={t("capture.tool.clear")} className="mq-annotation-button" onClick={props.onClear}>
          <IconDelete />
        </button>
      </Tooltip>
    </div>
  );
}
