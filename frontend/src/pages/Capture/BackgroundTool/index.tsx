// The image editor's editing surface: the composed canvas (screenshot on a
// background with padding, inset, rounded corners, shadow and watermark) with
// its annotations, zoomed to fit the area, the floating annotation toolbar,
// the look's controls at the right and the action bar below. Each action
// first clears the annotation selection and acts 50 ms later, so no selection
// outline is exported.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button, Checkbox, Input, Modal, Select, Slider, TextArea, Toast, Tooltip } from "@douyinfe/semi-ui";
import { IconCopy, IconEyeOpened, IconSave } from "@douyinfe/semi-icons";
import ActionBar from "../../../components/ActionBar";
import AnnotationToolbar from "../../../components/AnnotationToolbar";
import { CaptureIcon } from "../../../components/icons/captureIcons";
import {
  CloseEditorWindow,
  GetBackgroundThumbnailPath,
  ReadImageAsPngBase64,
  ShowOpenImageDialog,
} from "../../../services/captureService";
import {
  editorClearAll,
  editorDeleteSelected,
  editorRedo,
  editorUndo,
  initialEditorSurface,
  type EditorStep,
  type EditorSurface,
} from "../../../utils/annotation/editorInteraction";
import { canRedo, canUndo } from "../../../utils/annotation/history";
import { defaultAnnotationState, type AnnotationState } from "../../../utils/annotation/model";
import { toolSettingsOf, withStoredToolSettings, writeToolSettings } from "../../../utils/annotation/toolSettings";
import { copyText, ocrRows, useOcrTextareaKeydown } from "../ocrText";
import { copyCanvas, pinCanvas, recogniseCanvas, saveCanvas, type EditorContext } from "./actions";
import AnnotationCanvas, { type CanvasHandle } from "./AnnotationCanvas";
import { configKey, presetSwatch } from "./config";
import { customColorChosen, fitPreviewStyle, resolveBackground } from "./fill";
import { computeLayout, watermarkText } from "./layout";
import {
  BACKGROUND_PRESETS,
  FRAME_TEMPLATES,
  IMAGE_FITS,
  RATIOS,
  SOCIAL_SIZES,
  STYLE_PRESETS,
  defaultBackgroundSettings,
  type BackgroundPreset,
  type BackgroundSettings,
  CUSTOM_SIZE_RANGE,
  parseCustomSize,
  parseSizeSide,
  withCustomSize,
  type CustomSize,
  type ImageFit,
  type UserPreset,
} from "./presets";
import { requestPresetImage } from "./presetWorker";
import {
  applyPreset,
  customImageUrl,
  readCustomSizes,
  readSelectedPresetId,
  readSettings,
  readUserPresets,
  userPreset,
  writeSelectedPresetId,
  writeSettings,
  writeCustomSizes,
  writeUserPresets,
} from "./settings";
import { presetThumbnails, styleThumbnails, userPresetThumbnails } from "./thumbnails";
import "./index.css";

const ACTION_DELAY_MS = 50;

const CUSTOM_SWATCHES = [
  "#667eea", "#f5576c", "#4facfe", "#43e97b", "#fa709a", "#fee140", "#a18cd1", "#fbc2eb",
  "#ff6b6b", "#4ecdc4", "#45b7d1", "#96ceb4", "#1a1a2e", "#16213e", "#0f0f23", "#ffffff",
];

// Product names, the same in every language.
const FRAME_NAMES: Record<string, string> = {
  none: "✗",
  "macos-dark": "macOS Dark",
  "macos-light": "macOS Light",
  "browser-dark": "Browser Dark",
  "browser-light": "Browser Light",
  terminal: "Terminal",
};

const customPreset = (type: "solid" | "gradient", value: string): BackgroundPreset => ({ id: "custom", name: "Custom", type, value });

/** What the "custom" button shows: the gradient, else a picked colour, else nothing (a checkerboard). */
function customSwatch(settings: BackgroundSettings): string | null {
  const g = settings.customGradient;
  if (g.enabled) return `linear-gradient(${g.angle}deg, ${g.color1} 0%, ${g.color2} 100%)`;
  return customColorChosen(settings) ? settings.customColor : null;
}
const STORE_DELAY_MS = 300;

export interface BackgroundToolProps {
  image: HTMLImageElement;
  /** The image the editor was opened on. */
  originalPath: string;
  label: string;
}

function loadImage(url: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error("Image load failed"));
    image.src = url;
  });
}

const NOT_TEXT_INPUTS = new Set(["checkbox", "radio", "button", "range", "color", "file", "submit", "reset"]);

/** A text field (or inside one's wrapper): keys typed there are its own. */
const isField = (el: Element | null) =>
  el instanceof HTMLElement &&
  ((el instanceof HTMLInputElement && !NOT_TEXT_INPUTS.has(el.type)) ||
    el.tagName === "TEXTAREA" ||
    el.isContentEditable ||
    el.closest(".semi-input-wrapper") !== null);

export default function BackgroundTool({ image, originalPath, label }: BackgroundToolProps) {
  const { t } = useTranslation();
  const defaultWatermark = t("capture.watermarkDefaultText");
  const [settings, setSettings] = useState<BackgroundSettings>(() => readSettings(defaultWatermark));
  const [annotations, setAnnotations] = useState<AnnotationState>(() => withStoredToolSettings(defaultAnnotationState()));
  const [surface, setSurface] = useState<EditorSurface>(initialEditorSurface);
  const [area, setArea] = useState<{ width: number; height: number } | null>(null);
  const [fillImage, setFillImage] = useState<HTMLImageElement | null>(null);
  const [ocr, setOcr] = useState({ busy: false, visible: false, text: "" });
  const [preview, setPreview] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [customOpen, setCustomOpen] = useState(false);
  const [selectedPreset, setSelectedPreset] = useState<string | null>(() => readSelectedPresetId());
  const [userPresets, setUserPresets] = useState(() => readUserPresets(defaultWatermark));
  const [savingPreset, setSavingPreset] = useState<string | null>(null);
  const selectPreset = (id: string | null) => {
    setSelectedPreset(id);
    writeSelectedPresetId(id);
  };
  const saveUserPreset = () => {
    if (!savingPreset?.trim()) return;
    const preset = userPreset(savingPreset, settings);
    storeUserPresets([...userPresets, preset]);
    selectPreset(preset.id);
    setSavingPreset(null);
  };
  const storeUserPresets = (presets: typeof userPresets) => {
    setUserPresets(presets);
    if (!writeUserPresets(presets).persisted) Toast.warning(t("capture.settingsNotSaved"));
  };
  const thumbnails = usePresetThumbnails(userPresets);
  // Kept between renders: the selector treats a new list as changed options,
  // which can drop a choice being made.
  const { swatch } = thumbnails;
  const presetOptions = useMemo(
    () => [
      ...STYLE_PRESETS.map((p) => ({ value: p.id, label: <PresetOption name={p.name} swatch={swatch(p.settings)} /> })),
      ...userPresets.map((p) => ({ value: p.id, label: <PresetOption name={`★ ${p.name}`} swatch={swatch(p.settings)} /> })),
    ],
    [userPresets, swatch],
  );
  const canvas = useRef<CanvasHandle>(null);
  const areaRef = useRef<HTMLDivElement>(null);
  const [customSizes, setCustomSizes] = useState(() => readCustomSizes());
  // The "Custom Size" dialog's fields, as typed; a social or custom size fills them.
  const [sizeDialogOpen, setSizeDialogOpen] = useState(false);
  const [sizeInputs, setSizeInputs] = useState({ width: "1920", height: "1080" });
  const typedSize = parseCustomSize(sizeInputs.width, sizeInputs.height);
  const storeCustomSizes = (sizes: readonly CustomSize[]) => {
    setCustomSizes([...sizes]);
    if (!writeCustomSizes(sizes).persisted) Toast.warning(t("capture.settingsNotSaved"));
  };
  const chooseSize = (ratio: string, size: { width: number; height: number }) => {
    change({ ratio });
    setSizeInputs({ width: String(size.width), height: String(size.height) });
  };
  const addTypedSize = () => {
    if (!typedSize) return;
    const sizes = withCustomSize(customSizes, typedSize);
    if (sizes !== customSizes) storeCustomSizes(sizes);
    change({ ratio: `size:${typedSize.id}` });
    setSizeDialogOpen(false);
  };
  const deleteCustomSize = (size: CustomSize) => {
    storeCustomSizes(customSizes.filter((s) => s.id !== size.id));
    setSettings((s) => (s.ratio === `size:${size.id}` ? { ...s, ratio: "auto" } : s));
  };

  const layout = useMemo(
    () => computeLayout(settings, image.naturalWidth, image.naturalHeight, customSizes),
    [settings, image, customSizes],
  );
  const fill = useMemo(() => resolveBackground(settings), [settings]);

  // The look is stored 300 ms after the last change; a refused write is told.
  useEffect(() => {
    const timer = setTimeout(() => {
      if (!writeSettings(settings).persisted) Toast.warning(t("capture.settingsNotSaved"));
    }, STORE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [settings, t]);

  const toolSettings = JSON.stringify(toolSettingsOf(annotations));
  useEffect(() => writeToolSettings(JSON.parse(toolSettings)), [toolSettings]);

  // The chosen background image, read once per file rather than on every
  // change of the look (the back end's data URL can be megabytes). One that
  // cannot be read is dropped and the default background comes back.
  const customImage = settings.customImage;
  const customImageKey = customImage ? ("path" in customImage ? `path:${customImage.path}` : `url:${customImage.url}`) : null;
  const [customImageSrc, setCustomImageSrc] = useState<{ key: string; url: string } | null>(null);
  const dropCustomImage = useCallback(
    () => setSettings((s) => ({ ...s, customImage: undefined, preset: defaultBackgroundSettings().preset })),
    [],
  );
  useEffect(() => {
    if (!customImage || !customImageKey) {
      setCustomImageSrc(null);
      return;
    }
    let current = true;
    customImageUrl(customImage, ReadImageAsPngBase64).then(
      (url) => current && setCustomImageSrc({ key: customImageKey, url }),
      (error) => {
        if (!current) return;
        console.error("[BackgroundTool] Failed to load image:", error);
        dropCustomImage();
      },
    );
    return () => {
      current = false;
    };
    // Only another file is read again; a new fit is the same picture.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [customImageKey, dropCustomImage]);
  const customImageUrlNow = customImageSrc && customImageSrc.key === customImageKey ? customImageSrc.url : null;

  // Background pictures: a chosen image, or a generated preset.
  useEffect(() => {
    let current = true;
    const show = (url: string | null) =>
      url
        ? loadImage(url).then(
            (loaded) => current && setFillImage(loaded),
            (error) => console.error("[BackgroundTool] Failed to load image:", error),
          )
        : setFillImage(null);
    if (fill.kind === "image") {
      void show(customImageUrlNow);
    } else if (fill.kind === "generated") {
      requestPresetImage(fill.presetId, layout.canvasWidth, layout.canvasHeight).then((result) => {
        if (result.status === "image") void show(result.dataUrl);
        else if (result.status === "none") show(null);
      });
    } else {
      setFillImage(null);
    }
    return () => {
      current = false;
    };
  }, [fill, layout.canvasWidth, layout.canvasHeight, customImageUrlNow]);

  useEffect(() => {
    const element = areaRef.current;
    if (!element) return;
    const measure = () => setArea({ width: element.clientWidth, height: element.clientHeight });
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  // The user's zoom, or the fit when there is none.
  const [userZoom, setUserZoom] = useState<number | null>(null);
  // An area not laid out yet (0 x 0) counts as unknown; one too small to fit
  // the canvas at all still shows it at the smallest zoom.
  const fitZoom =
    area && area.width > 0 && area.height > 0
      ? Math.max(0.1, Math.min((area.width - 160) / layout.canvasWidth, (area.height - 220) / layout.canvasHeight, 1))
      : 0.5;
  const zoom = userZoom ?? fitZoom;
  const [pan, setPan] = useState({ x: 0, y: 0 });
  const [spaceHeld, setSpaceHeld] = useState(false);
  const panning = useRef<{ startX: number; startY: number; panX: number; panY: number } | null>(null);
  const [isPanning, setIsPanning] = useState(false);

  /** Zooms about the pointer: the point under it stays where it is. */
  const onWheel = (event: React.WheelEvent) => {
    const amount = event.shiftKey ? event.deltaX : event.deltaY;
    const step = event.ctrlKey || event.metaKey ? 0.05 : 0.1;
    const factor = amount > 0 ? 1 - step : 1 + step;
    const next = Math.min(5, Math.max(0.1, zoom * factor));
    const rect = areaRef.current?.getBoundingClientRect();
    if (rect && rect.width > 0) {
      const qx = (event.clientX - rect.left - rect.width / 2) / zoom;
      const qy = (event.clientY - rect.top - rect.height / 2) / zoom;
      setPan((p) => ({ x: p.x - qx * (next / zoom - 1) * next, y: p.y - qy * (next / zoom - 1) * next }));
    }
    setUserZoom(next);
  };

  // The middle button pans at any zoom; the left one with Space held, or above 100 % with the select tool.
  const panTakesMouse = spaceHeld || isPanning || (zoom > 1 && annotations.tool === "select");
  const startPan = (event: React.MouseEvent) => {
    const left = event.button === 0 && panTakesMouse;
    if (event.button !== 1 && !left) return;
    if ((event.target as Element).closest("button, .mq-editor-toolbar")) return;
    event.preventDefault();
    panning.current = { startX: event.clientX, startY: event.clientY, panX: pan.x, panY: pan.y };
    setIsPanning(true);
  };
  // The floating toolbar, moved by its grip anywhere in the area.
  const [toolbarAt, setToolbarAt] = useState({ x: 20, y: 100 });
  const grip = useRef<{ dx: number; dy: number } | null>(null);
  const inArea = (event: React.MouseEvent) => {
    const rect = areaRef.current!.getBoundingClientRect();
    return { x: event.clientX - rect.left, y: event.clientY - rect.top };
  };
  const movePan = (event: React.MouseEvent) => {
    if (grip.current) {
      const at = inArea(event);
      setToolbarAt({ x: at.x - grip.current.dx, y: at.y - grip.current.dy });
      return;
    }
    const p = panning.current;
    if (p) setPan({ x: p.panX + event.clientX - p.startX, y: p.panY + event.clientY - p.startY });
  };
  const endPan = () => {
    grip.current = null;
    panning.current = null;
    setIsPanning(false);
  };

  useEffect(() => {
    const down = (event: KeyboardEvent) => {
      if (event.code !== "Space" || isField(event.target as Element | null) || isField(document.activeElement)) return;
      event.preventDefault();
      setSpaceHeld(true);
    };
    const up = (event: KeyboardEvent) => {
      if (event.code !== "Space") return;
      setSpaceHeld(false);
      endPan();
    };
    window.addEventListener("keydown", down);
    window.addEventListener("keyup", up);
    return () => {
      window.removeEventListener("keydown", down);
      window.removeEventListener("keyup", up);
    };
  }, []);


  const step = useCallback((next: EditorStep) => {
    setSurface(next.surface);
    setAnnotations(next.state);
  }, []);

  const context: EditorContext = { label, originalPath, width: layout.canvasWidth, height: layout.canvasHeight };

  /** Clears the selection, then acts on the exported canvas 50 ms later. */
  const act = useCallback(
    (action: (exported: HTMLCanvasElement) => Promise<unknown>, failureKey: string | null) => {
      if (busy) return;
      setAnnotations((state) => ({ ...state, selectedId: null }));
      setTimeout(() => {
        const exported = canvas.current?.export() ?? null;
        if (!exported) {
          console.error("[BackgroundTool] Export returned null");
          return;
        }
        setBusy(true);
        action(exported)
          .catch((error) => failureKey && Toast.error(`${t(failureKey)}: ${String(error)}`))
          .finally(() => setBusy(false));
      }, ACTION_DELAY_MS);
    },
    [busy, t],
  );

  const actions = {
    copy: () => act((c) => copyCanvas(c, context), "toast.copy.error"),
    save: () => act((c) => saveCanvas(c, context), "toast.save.error"),
    pin: () => act((c) => pinCanvas(c, context), "toast.pin.error"),
    preview: () => act(async (c) => setPreview(c.toDataURL("image/png")), null),
    ocr: () =>
      act(async (c) => {
        setOcr((o) => ({ ...o, busy: true }));
        const text = await recogniseCanvas(c, context);
        setOcr({ busy: false, visible: true, text: text === null ? t("capture.ocrFailed") : text || t("capture.ocrNoText") });
      }, null),
    close: () => void CloseEditorWindow(label).catch((error) => console.error("[Editor] close_editor_window failed:", error)),
  };
  const latestActions = useRef(actions);
  latestActions.current = actions;

  // Keys of the editing surface, unless a text field has the focus.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (isField(event.target as Element | null) || isField(document.activeElement) || ocr.visible || preview) return;
      const key = event.key.toLowerCase();
      const mod = event.ctrlKey || event.metaKey;
      const a = latestActions.current;
      if (event.key === "Escape") a.close();
      else if (mod && key === "c" && !event.shiftKey) a.copy();
      else if (mod && key === "s" && event.shiftKey) a.save();
      else if (mod && key === "z") step(event.shiftKey ? editorRedo(surface, annotations) : editorUndo(surface, annotations));
      else if ((event.key === "Delete" || event.key === "Backspace") && !mod) step(editorDeleteSelected(surface, annotations));
      else if (mod && key === "v") {
        /* nothing to paste onto the canvas */
      } else return;
      event.preventDefault();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [surface, annotations, step, ocr.visible, preview]);

  // The recognised text stays in its dialog when the clipboard refused it.
  const copyFailed = (error: unknown) => Toast.error(`${t("toast.copy.error")}: ${String(error)}`);
  const ocrKeys = useOcrTextareaKeydown((text) => setOcr((o) => ({ ...o, text })));
  const change = (changes: Partial<BackgroundSettings>) => setSettings((s) => ({ ...s, ...changes }));

  return (
    <div className="mq-editor" data-testid="editor">
      <div className="mq-editor-main">
        <div
          className="mq-editor-area"
          ref={areaRef}
          data-testid="editor-area"
          style={{ cursor: isPanning || spaceHeld ? "grabbing" : panTakesMouse ? "grab" : undefined }}
          onWheel={onWheel}
          onMouseDown={startPan}
          onMouseMove={movePan}
          onMouseUp={endPan}
          onMouseLeave={endPan}
        >
          <div
            className="mq-editor-stage"
            style={{ transform: `translate(-50%, -50%) translate(${pan.x}px, ${pan.y}px) scale(${zoom})` }}
          >
            <AnnotationCanvas
              ref={canvas}
              image={image}
              layout={layout}
              fill={fill}
              fillImage={fillImage}
              cornerRadius={settings.cornerRadius}
              shadow={settings.shadow}
              frame={settings.frameTemplate ?? "none"}
              frameText={settings.frameText}
              watermark={watermarkText(settings)}
              state={annotations}
              surface={surface}
              onStep={step}
              zoom={zoom}
              inert={panTakesMouse}
            />
          </div>
          <div className="mq-editor-toolbar" style={{ left: toolbarAt.x, top: toolbarAt.y }}>
            <div
              className="mq-editor-grip"
              data-testid="toolbar-grip"
              onMouseDown={(event) => {
                event.stopPropagation();
                const at = inArea(event);
                grip.current = { dx: at.x - toolbarAt.x, dy: at.y - toolbarAt.y };
              }}
            />
            <AnnotationToolbar
              state={annotations}
              onChange={(changes) => setAnnotations((s) => ({ ...s, ...changes, selectedId: null }))}
              onUndo={() => step(editorUndo(surface, { ...annotations, selectedId: null }))}
              onRedo={() => step(editorRedo(surface, { ...annotations, selectedId: null }))}
              onClear={() => step(editorClearAll(surface, annotations))}
              canUndo={canUndo(annotations)}
              canRedo={canRedo(annotations)}
            />
          </div>
          <button
            type="button"
            className="mq-editor-zoom"
            onClick={() => {
              setUserZoom(null);
              setPan({ x: 0, y: 0 });
            }}
          >
            {Math.round(zoom * 100)}%
          </button>
        </div>
        <aside className="mq-editor-panel">
          <Field label="">
            <Select
              style={{ width: "100%" }}
              placeholder={t("capture.yourPreset")}
              value={selectedPreset ?? undefined}
              emptyContent={t("capture.noPresetsSaved")}
              optionList={presetOptions}
              // On select rather than on change: choosing the selected preset again
              // re-applies it, and the selector's change notice waits for its
              // closing animation, which swatch labels can cut short.
              onSelect={(id) => {
                const preset = [...STYLE_PRESETS, ...userPresets].find((p) => p.id === id);
                if (!preset) return;
                setSettings(applyPreset(preset, defaultWatermark));
                selectPreset(preset.id);
              }}
            />
            <div className="mq-editor-row" style={{ marginTop: 8, flexWrap: "wrap" }}>
              <Button
                size="small"
                onClick={() => {
                  setSettings({ ...defaultBackgroundSettings(), watermarkText: defaultWatermark });
                  selectPreset(null);
                }}
              >
                {t("capture.refreshPreset")}
              </Button>
              <Button size="small" onClick={() => setSavingPreset("")}>
                {t("capture.saveCurrent")}
              </Button>
              <Button
                size="small"
                type="danger"
                disabled={!selectedPreset || selectedPreset.startsWith("default_")}
                onClick={() => {
                  storeUserPresets(userPresets.filter((p) => p.id !== selectedPreset));
                  selectPreset(null);
                }}
              >
                {t("capture.deletePreset")}
              </Button>
            </div>
          </Field>
          <Field label={t("capture.padding")} value={`${settings.padding}px`}>
            <Slider min={0} max={100} value={settings.padding} onChange={(v) => change({ padding: Number(v) })} />
          </Field>
          <Field label={t("capture.inset")} value={`${settings.inset}%`}>
            <div className="mq-editor-row">
              <div style={{ flex: 1 }}>
                <Slider min={0} max={50} value={settings.inset} onChange={(v) => change({ inset: Number(v) })} />
              </div>
              <Checkbox checked={settings.autoBalance} onChange={(e) => change({ autoBalance: Boolean(e.target.checked) })}>
                {t("capture.balance")}
              </Checkbox>
            </div>
          </Field>
          <Field label={t("capture.borderRadius")} value={String(settings.cornerRadius)}>
            <Slider min={0} max={50} value={settings.cornerRadius} onChange={(v) => change({ cornerRadius: Number(v) })} />
          </Field>
          <Field label={t("capture.shadow")} value={String(settings.shadow)}>
            <Slider min={0} max={100} value={settings.shadow} onChange={(v) => change({ shadow: Number(v) })} />
          </Field>
          <Field label={t("capture.frameTemplate")}>
            <div className="mq-editor-frames">
              {FRAME_TEMPLATES.map((frame) => (
                <Tooltip key={frame} content={FRAME_NAMES[frame]}>
                  <button
                    type="button"
                    aria-label={FRAME_NAMES[frame]}
                    className={`mq-editor-frame mq-editor-frame-${frame.endsWith("-light") ? "light" : frame === "none" ? "none" : "dark"}${(settings.frameTemplate ?? "none") === frame ? " mq-editor-preset-current" : ""}`}
                    onClick={() => change({ frameTemplate: frame })}
                  >
                    {frame === "none" ? "⊘" : frame.startsWith("browser") ? "←  →  ↻" : <span className="mq-editor-frame-dots" />}
                  </button>
                </Tooltip>
              ))}
            </div>
            {(settings.frameTemplate === "terminal" || settings.frameTemplate?.startsWith("browser")) && (
              <Input
                style={{ marginTop: 8 }}
                value={settings.frameText}
                placeholder={settings.frameTemplate === "terminal" ? "Terminal" : "https://example.com"}
                onChange={(frameText) => change({ frameText })}
              />
            )}
          </Field>
          <Field label={t("capture.background")}>
            <div className="mq-editor-presets">
              {BACKGROUND_PRESETS.filter((p) => p.id !== "custom").map((preset) => (
                <Tooltip key={preset.id} content={t(`capture.preset${preset.name}`)}>
                  <button
                    type="button"
                    aria-label={t(`capture.preset${preset.name}`)}
                    className={`mq-editor-preset${settings.preset?.id === preset.id && !settings.customImage ? " mq-editor-preset-current" : ""}${preset.type === "none" ? " mq-editor-checker" : ""}`}
                    style={preset.type === "none" ? undefined : { background: preset.value }}
                    onClick={() => change({ preset, customImage: undefined })}
                  >
                    {thumbnails.presets.get(preset.id) && (
                      <img
                        className="mq-editor-preset-thumb"
                        src={thumbnails.presets.get(preset.id)}
                        alt=""
                        onError={() => thumbnails.dropPreset(preset.id)}
                      />
                    )}
                  </button>
                </Tooltip>
              ))}
              <Tooltip content={t("capture.customBackgroundColor")}>
                <button
                  type="button"
                  aria-label={t("capture.customBackgroundColor")}
                  className={`mq-editor-preset${settings.preset?.id === "custom" && !settings.customImage ? " mq-editor-preset-current" : ""}${customSwatch(settings) ? "" : " mq-editor-checker"}`}
                  style={customSwatch(settings) ? { background: customSwatch(settings)! } : undefined}
                  onClick={() => {
                    const g = settings.customGradient;
                    change({ preset: customPreset(g.enabled ? "gradient" : "solid", settings.customColor), customImage: undefined });
                    setCustomOpen(true);
                  }}
                />
              </Tooltip>
            </div>
          </Field>
          <Field label="">
            <Button
              theme={settings.customImage ? "solid" : "light"}
              onClick={() =>
                ShowOpenImageDialog().then(
                  (path) => path && change({ customImage: { path, fit: settings.customImage?.fit ?? "cover" }, preset: null }),
                  (error) => console.error("[BackgroundTool] Failed to load image:", error),
                )
              }
            >
              {t("capture.selectImage")}
            </Button>
            {settings.customImage && (
              <div className="mq-editor-row" style={{ marginTop: 8 }}>
                <span>{t("capture.imageFit")}:</span>
                <Select
                  style={{ flex: 1 }}
                  value={settings.customImage.fit}
                  optionList={IMAGE_FITS.map((fit) => ({ value: fit, label: t(`capture.imageFit.${fit}`) }))}
                  onSelect={(fit) => settings.customImage && change({ customImage: { ...settings.customImage, fit: fit as ImageFit } })}
                />
                <Button aria-label={t("editor.remove")} onClick={dropCustomImage}>
                  ×
                </Button>
              </div>
            )}
            {settings.customImage && customImageUrlNow && (
              <ImageFitPreview url={customImageUrlNow} fit={settings.customImage.fit} onError={dropCustomImage} />
            )}
          </Field>
          <Field
            label={t("capture.ratioSize")}
            action={
              <Button size="small" theme="borderless" onClick={() => setSizeDialogOpen(true)}>
                {t("capture.custom")}
              </Button>
            }
          >
            <div className="mq-editor-ratios">
              {RATIOS.map((r) => (
                <Button
                  key={r.key}
                  size="small"
                  theme={settings.ratio === r.key ? "solid" : "light"}
                  onClick={() => change({ ratio: r.key })}
                >
                  {r.key === "auto" ? t("capture.ratioAuto") : r.key}
                </Button>
              ))}
              {SOCIAL_SIZES.map((size) => (
                <Tooltip key={size.name} content={`${size.width}×${size.height}`}>
                  <Button
                    size="small"
                    theme={settings.ratio === `social:${size.name}` ? "solid" : "light"}
                    onClick={() => chooseSize(`social:${size.name}`, size)}
                  >
                    {size.name}
                  </Button>
                </Tooltip>
              ))}
              {customSizes.map((size) => (
                <Tooltip key={size.id} content={t("capture.clickToApplyRightClickToDelete")}>
                  <Button
                    size="small"
                    theme={settings.ratio === `size:${size.id}` ? "solid" : "light"}
                    onClick={() => chooseSize(`size:${size.id}`, size)}
                    onContextMenu={(event: React.MouseEvent) => {
                      event.preventDefault();
                      deleteCustomSize(size);
                    }}
                  >
                    {`${size.width}×${size.height}`}
                  </Button>
                </Tooltip>
              ))}
            </div>
          </Field>
          <Field label="">
            <Checkbox checked={settings.showWatermark} onChange={(e) => change({ showWatermark: Boolean(e.target.checked) })}>
              {t("capture.showWatermark")}
            </Checkbox>
            {settings.showWatermark && (
              <Input
                value={settings.watermarkText}
                placeholder={t("capture.watermarkPlaceholder")}
                onChange={(watermarkText) => change({ watermarkText })}
              />
            )}
          </Field>
        </aside>
      </div>
      <ActionBar
        draggable
        onBeforeAction={() => setAnnotations((s) => ({ ...s, selectedId: null }))}
        leftContent={
          <Button icon={<CaptureIcon name="ocr" />} loading={ocr.busy} onClick={actions.ocr}>
            {t("capture.ocrExtract")}
          </Button>
        }
        actions={[
          { key: "preview", label: t("capture.preview"), icon: <IconEyeOpened />, onClick: actions.preview },
          { key: "pin", label: t("capture.pin"), icon: <CaptureIcon name="pin" />, onClick: actions.pin, disabled: busy },
          { key: "save", label: t("capture.saveAs"), icon: <IconSave />, shortcut: "meta+shift+s", onClick: actions.save, disabled: busy },
          { key: "copy", label: t("capture.copy"), icon: <IconCopy />, shortcut: "meta+c", theme: "solid", type: "primary", onClick: actions.copy, disabled: busy },
        ]}
      />
      <Modal
        title={t("capture.ocrResult")}
        visible={ocr.visible}
        width={500}
        motion={false}
        className="ocr-modal-no-animation"
        maskClosable={false}
        onCancel={() => setOcr((o) => ({ ...o, visible: false }))}
        footer={
          <>
            <Button onClick={() => setOcr((o) => ({ ...o, visible: false }))}>{t("capture.close")}</Button>
            <Button onClick={() => copyText(ocr.text).then(() => setOcr((o) => ({ ...o, visible: false })), copyFailed)}>
              {t("capture.copyText")}
            </Button>
            <Button theme="solid" type="primary" onClick={() => copyText(ocr.text).then(actions.close, copyFailed)}>
              {t("capture.copyAndClose")}
            </Button>
          </>
        }
      >
        <TextArea
          value={ocr.text}
          placeholder={t("capture.ocrNoText")}
          rows={ocrRows(ocr.text)}
          onChange={(text) => setOcr((o) => ({ ...o, text }))}
          onKeyDown={ocrKeys}
        />
      </Modal>
      <Modal
        title={t("capture.customBackgroundColor")}
        visible={customOpen}
        width={380}
        onCancel={() => setCustomOpen(false)}
        footer={
          <Button theme="solid" type="primary" onClick={() => setCustomOpen(false)}>
            {t("capture.apply")}
          </Button>
        }
      >
        <Checkbox
          checked={settings.customGradient.enabled}
          onChange={(e) => {
            const enabled = Boolean(e.target.checked);
            change({
              customGradient: { ...settings.customGradient, enabled },
              preset: customPreset(enabled ? "gradient" : "solid", settings.customColor),
            });
          }}
        >
          {t("capture.useGradient")}
        </Checkbox>
        {settings.customGradient.enabled ? (
          <div className="mq-editor-custom">
            {(["color1", "color2"] as const).map((key, i) => (
              <label key={key} className="mq-editor-row">
                {t(i === 0 ? "capture.gradientColor1" : "capture.gradientColor2")}
                <input
                  type="color"
                  value={settings.customGradient[key]}
                  onChange={(e) => change({ customGradient: { ...settings.customGradient, [key]: e.target.value.toLowerCase() } })}
                />
              </label>
            ))}
            <div className="mq-editor-field-label">
              <span>{t("capture.gradientAngle")}</span>
              <span className="mq-editor-field-value">{settings.customGradient.angle}°</span>
            </div>
            <Slider
              min={0}
              max={360}
              value={settings.customGradient.angle}
              onChange={(v) => change({ customGradient: { ...settings.customGradient, angle: Number(v) } })}
            />
            <div className="mq-editor-gradient-preview" style={{ background: customSwatch(settings) ?? undefined }} />
          </div>
        ) : (
          <div className="mq-editor-custom">
            <input
              type="color"
              aria-label={t("capture.customBackgroundColor")}
              value={settings.customColor}
              onChange={(e) => change({ customColor: e.target.value, customColorSet: true, preset: customPreset("solid", e.target.value) })}
            />
            <div className="mq-editor-swatches">
              {CUSTOM_SWATCHES.map((color) => (
                <button
                  key={color}
                  type="button"
                  aria-label={color}
                  className={`mq-editor-swatch${customColorChosen(settings) && settings.customColor === color ? " mq-editor-preset-current" : ""}`}
                  style={{ background: color }}
                  onClick={() => change({ customColor: color, customColorSet: true, preset: customPreset("solid", color) })}
                />
              ))}
            </div>
          </div>
        )}
      </Modal>
      <Modal
        title={t("capture.customSize")}
        visible={sizeDialogOpen}
        width={320}
        onCancel={() => setSizeDialogOpen(false)}
        footer={
          <Button theme="solid" type="primary" disabled={!typedSize} onClick={addTypedSize}>
            {t("capture.saveAsPreset")}
          </Button>
        }
      >
        <div className="mq-editor-custom">
          {(["width", "height"] as const).map((side) => (
            <label key={side} className="mq-editor-row">
              <span className="mq-editor-size-label">{t(side === "width" ? "capture.width" : "capture.height")}</span>
              <Input
                type="number"
                aria-label={t(side === "width" ? "capture.width" : "capture.height")}
                min={CUSTOM_SIZE_RANGE.min}
                max={CUSTOM_SIZE_RANGE.max}
                step={1}
                suffix="px"
                value={sizeInputs[side]}
                validateStatus={parseSizeSide(sizeInputs[side]) === null ? "error" : "default"}
                onChange={(text) => setSizeInputs((inputs) => ({ ...inputs, [side]: text }))}
                onEnterPress={addTypedSize}
              />
            </label>
          ))}
          <div className="mq-editor-field-label" data-testid="custom-size-ratio">
            <span>{t("capture.ratio")}:</span>
            <span className="mq-editor-field-value">{typedSize ? (typedSize.width / typedSize.height).toFixed(2) : "–"}</span>
          </div>
        </div>
      </Modal>
      <Modal
        title={t("capture.savePreset")}
        visible={savingPreset !== null}
        width={320}
        onCancel={() => setSavingPreset(null)}
        footer={
          <Button
            theme="solid"
            type="primary"
            disabled={!savingPreset?.trim()}
            onClick={saveUserPreset}
          >
            {t("capture.save")}
          </Button>
        }
      >
        <Input
          autoFocus
          value={savingPreset ?? ""}
          placeholder={t("capture.presetNamePlaceholder")}
          onChange={setSavingPreset}
          onEnterPress={saveUserPreset}
        />
      </Modal>
      <Modal visible={preview !== null} footer={null} width="80vw" onCancel={() => setPreview(null)} title={t("capture.preview")}>
        {preview && <img src={preview} alt="" style={{ maxWidth: "100%" }} />}
      </Modal>
    </div>
  );
}

/**
 * The chosen background image in a 16:9 box, fitted as the canvas fits it
 * ("repeat" tiles it unscaled from the top-left corner). An image that
 * cannot be shown calls `onError`.
 */
function ImageFitPreview({ url, fit, onError }: { url: string; fit: ImageFit; onError: () => void }) {
  return (
    <div className="mq-editor-fit-preview mq-editor-checker" data-testid="image-fit-preview">
      <div
        className="mq-editor-fit-preview-image"
        data-fit={fit}
        style={{ backgroundImage: `url(${JSON.stringify(url)})`, ...fitPreviewStyle(fit) }}
      />
      <img src={url} alt="" hidden onError={onError} />
    </div>
  );
}

/** A style or user preset in the preset selector: its swatch (when one was made) and name. */
function PresetOption({ name, swatch }: { name: string; swatch: string | null }) {
  return (
    <span className="mq-editor-preset-option">
      {swatch ? <img className="mq-editor-preset-option-swatch" src={swatch} alt="" /> : <span className="mq-editor-preset-option-swatch" />}
      <span>{name}</span>
    </span>
  );
}

/**
 * The thumbnails of this window's looks: the background presets' at start,
 * the style presets' at start, and each user preset's config once it appears.
 * A thumbnail that fails to show is dropped, so its button shows its CSS value.
 */
function usePresetThumbnails(userPresets: readonly UserPreset[]) {
  const [presets, setPresets] = useState<ReadonlyMap<string, string>>(new Map());
  const [styles, setStyles] = useState<ReadonlyMap<string, string>>(new Map());
  const [configs, setConfigs] = useState<ReadonlyMap<string, string>>(new Map());
  const asked = useRef(new Set<string>());
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    void (async () => {
      const made = await presetThumbnails(GetBackgroundThumbnailPath);
      if (live.current) setPresets(made);
      const swatches = await styleThumbnails(GetBackgroundThumbnailPath);
      if (live.current) setStyles(swatches);
    })();
    return () => {
      live.current = false;
    };
  }, []);
  useEffect(() => {
    const known = new Set(asked.current);
    for (const p of userPresets) asked.current.add(configKey(p.settings));
    void userPresetThumbnails(userPresets, known, GetBackgroundThumbnailPath).then(
      (made) => live.current && made.size > 0 && setConfigs((old) => new Map([...old, ...made])),
    );
  }, [userPresets]);
  return {
    presets,
    swatch: useCallback((settings: BackgroundSettings) => presetSwatch(settings, styles, configs), [styles, configs]),
    dropPreset: (id: string) =>
      setPresets((old) => {
        const next = new Map(old);
        next.delete(id);
        return next;
      }),
  };
}

function Field({
  label,
  value,
  action,
  children,
}: {
  label: string;
  value?: string;
  /** A control at the right of the label. */
  action?: React.ReactNode;
  children: React.ReactNode;
}) {
  return (
    <div className="mq-editor-field">
      {label && (
        <div className="mq-editor-field-label">
          <span>{label}</span>
          {value !== undefined && <span className="mq-editor-field-value">{value}</span>}
          {action}
        </div>
      )}
      {children}
    </div>
  );
}
