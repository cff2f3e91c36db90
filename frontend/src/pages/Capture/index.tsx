// The capture page: the full-monitor overlay of the "capture" window. The back
// end freezes the monitor into a frame file and announces it; the page shows
// the frozen picture, lets the user choose a region (mouse or keys) or a
// window, annotate the region and read colours, and finishes with copy, save,
// pin, text recognition, edit or a whole-monitor capture. Page pixels are the
// monitor's logical pixels; the frame is in physical pixels.

import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import { useTranslation } from "react-i18next";
import { Button, Modal, Select, TextArea, Toast } from "@douyinfe/semi-ui";
import { IconPause, IconPlay, IconStop } from "@douyinfe/semi-icons";
import { useEvent } from "../../bridge/events";
import { AppLog, convertFileSrc } from "../../bridge/shell";
import { getCurrentWindow } from "../../bridge/window";
import { Kbd, formatShortcut } from "../../components/Kbd";
import {
  AutoScrollCapture,
  CAPTURE_BACKGROUND_READY,
  CAPTURE_RESET,
  CancelGifRecording,
  CloseCaptureWindow,
  CreateEditorWindow,
  GetGifRecordingStatus,
  HideCaptureWindow,
  StartGifRecording,
  StopGifRecording,
  ToggleGifRecordingPause,
  type RecordingStatus,
  GetWindows,
  ShowCaptureWindow,
  setShownFrame,
  type BackgroundReady,
  type Region,
  type WindowInfo,
} from "../../services/captureService";
import { GetCaptureConfig } from "../../services/configService";
import {
  captureClearAll,
  captureMove,
  capturePress,
  captureRelease,
  cancelTextBox,
  confirmTextBox,
  initialCaptureEngine,
  updateTextBox,
  type CaptureEngine,
} from "../../utils/annotation/captureEngine";
import { canRedo, canUndo, redo, resetHistory, undo } from "../../utils/annotation/history";
import { defaultAnnotationState, type AnnotationState } from "../../utils/annotation/model";
import { toolSettingsOf, withStoredToolSettings, writeToolSettings } from "../../utils/annotation/toolSettings";
import { frameScale, frameSizeMismatch, readFrame, type Frame, type LogicalSize } from "../../utils/loadImage";
import { copyText, ocrRows, useOcrTextareaKeydown } from "./ocrText";
import {
  captureFullscreen,
  captureWindow,
  copyRegion,
  editRegion,
  pinRegion,
  recogniseRegion,
  saveRegion,
  type ActionHooks,
  type Composition,
  type FailedAction,
} from "./actions";
import AnnotationOverlay, { type OverlayHandle } from "./AnnotationOverlay";
import CaptureUnifiedToolbar, { type ToolbarAction } from "./CaptureUnifiedToolbar";
import { formatColor, nextColorFormat, rgbToHex, type ColorFormat } from "./colorNotation";
import { composeCrop } from "./compose";
import { captureKeyAction, isKeyForField } from "./keys";
import SelectionLayer, { ACCENT_UNDER_TEXT } from "./SelectionLayer";
import {
  flooredBox,
  hitTestSelection,
  isUsable,
  resizeSelection,
  selectionBox,
  selectionCursor,
  selectionRegion,
  type Selection,
  type SelectionHandle,
} from "./selection";
import { browseHistory, readHistory, readLastSelection, reuseSelection, saveSelection } from "./selectionHistory";
import { readoutPosition, toolbarPosition } from "./toolbarPlacement";
import { windowAt, windowLabel } from "./windows";
import { PANEL, STATUS_POLL_MS, canRecord, formatDuration, gifConfig, panelPosition, scrollConfig } from "./recording";
import "./index.css";

type CaptureMode = "region" | "window";
type Mode = "selecting" | "adjusting";
/** A GIF recording (its panel in place of the page) or a scrolling capture under way. */
type Special = { kind: "gif"; status: RecordingStatus } | { kind: "scroll" } | null;
type Drag =
  | { kind: "draw"; start: { x: number; y: number } }
  | { kind: "resize"; handle: SelectionHandle; start: { x: number; y: number }; original: Selection }
  | null;

interface Background {
  frame: Frame;
  canvas: HTMLCanvasElement;
}

const WINDOW_POLL_MS = 2000;
const POINTER_THROTTLE_MS = 100;
const HOVER_THROTTLE_MS = 16;

const FAILURE_KEYS: Record<FailedAction, string> = {
  edit: "toast.editor.openFailed",
  copy: "toast.copy.error",
  pin: "toast.pin.error",
  save: "toast.save.error",
  fullscreen: "toast.editor.openFailed",
  window: "toast.editor.openFailed",
  gif: "capture.gifRecording",
  scroll: "capture.scrollCapture",
};

const viewportSize = () => ({
  width: document.documentElement.clientWidth || window.innerWidth,
  height: document.documentElement.clientHeight || window.innerHeight,
});

function initialAnnotations(): AnnotationState {
  return withStoredToolSettings(defaultAnnotationState());
}

/** The frame file as a canvas of its physical size. */
async function loadBackground(payload: BackgroundReady): Promise<Background> {
  const started = performance.now();
  const response = await fetch(convertFileSrc(payload.path));
  if (!response.ok) throw new Error(`HTTP ${response.status} for ${payload.path}`);
  const bytes = new Uint8Array(await response.arrayBuffer());
  const fetched = performance.now();
  const frame = await readFrame(bytes, payload.format ?? "lz4");
  const decoded = performance.now();
  if (payload.logicalWidth && payload.logicalHeight && payload.scale) {
    const mismatch = frameSizeMismatch(frame, { width: payload.logicalWidth, height: payload.logicalHeight, scale: payload.scale });
    if (mismatch) console.warn(`[Capture] ${mismatch}`);
  }
  const canvas = document.createElement("canvas");
  canvas.width = frame.width;
  canvas.height = frame.height;
  const context = canvas.getContext("2d", { willReadFrequently: true });
  if (!context) throw new Error("[Capture] Failed to get canvas context");
  context.putImageData(new ImageData(frame.pixels, frame.width, frame.height), 0, 0);
  const drawn = performance.now();
  console.info(`[Capture] fetch ${(fetched - started).toFixed(1)} ms (${(bytes.length / 1024).toFixed(0)} KB)`);
  console.info(`[Capture] decode ${(decoded - fetched).toFixed(1)} ms`);
  console.info(`[Capture] draw ${(drawn - decoded).toFixed(1)} ms`);
  console.info(`[Capture] whole load ${(drawn - started).toFixed(1)} ms`);
  return { frame, canvas };
}

export default function CapturePage() {
  const { t } = useTranslation();
  const [captureMode, setCaptureMode] = useState<CaptureMode>("region");
  const [mode, setMode] = useState<Mode>("selecting");
  const [selection, setSelection] = useState<Selection | null>(null);
  const drag = useRef<Drag>(null);
  const [dragging, setDragging] = useState(false);
  const [background, setBackground] = useState<Background | null>(null);
  const [logical, setLogical] = useState<LogicalSize | null>(null);
  const [viewport, setViewport] = useState(viewportSize);
  const [windows, setWindows] = useState<WindowInfo[]>([]);
  const [hovered, setHovered] = useState<WindowInfo | null>(null);
  const [picked, setPicked] = useState<WindowInfo | null>(null);
  const [pointer, setPointer] = useState({ x: 0, y: 0 });
  const [color, setColor] = useState("#000000");
  const [colorFormat, setColorFormat] = useState<ColorFormat>("hex");
  const [ocr, setOcr] = useState({ loading: false, text: "", visible: false });
  const [annotations, setAnnotations] = useState<AnnotationState>(initialAnnotations);
  const [engine, setEngine] = useState<CaptureEngine>(initialCaptureEngine);
  const [cursorStyle, setCursorStyle] = useState("crosshair");
  const historyCursor = useRef(-1);
  const overlay = useRef<OverlayHandle>(null);
  const toolbar = useRef<HTMLDivElement>(null);
  const [toolbarWidth, setToolbarWidth] = useState(0);
  const [toolbarHeight, setToolbarHeight] = useState(0);
  const readout = useRef<HTMLDivElement>(null);
  const [readoutSize, setReadoutSize] = useState({ width: 0, height: 0 });
  const pendingError = useRef<string | null>(null);
  const lastHover = useRef({ at: 0, x: -100, y: -100 });
  const busy = useRef(false);
  const [special, setSpecial] = useState<Special>(null);
  // The raw frame needs no decoding; its compressed twin, announced next,
  // is loaded only when the raw one could not be.
  const rawLoaded = useRef<string | null>(null);

  // Transparent document behind the frozen picture.
  useEffect(() => {
    const elements = [document.documentElement, document.body, document.getElementById("root")];
    const previous = elements.map((el) => el?.style.background ?? "");
    for (const el of elements) if (el) el.style.background = "transparent";
    return () => elements.forEach((el, i) => el && (el.style.background = previous[i]));
  }, []);

  // Start: show the window (ignored outside a capture), sizes, settings, stored selections.
  useEffect(() => {
    ShowCaptureWindow().catch((error) => console.error("[Capture] show_capture_window failed:", error));
    const measure = () => setViewport(viewportSize());
    const timer = setTimeout(measure, 100);
    window.addEventListener("resize", measure);
    GetCaptureConfig().then(
      (config) => setColorFormat(config.colorPicker.defaultFormat),
      (error) => console.error("[Capture] Failed to read the capture settings:", error),
    );
    console.info("[Capture] Loaded selection history from localStorage:", {
      historyLength: readHistory().length,
      hasLastSelection: readLastSelection() !== null,
    });
    return () => {
      clearTimeout(timer);
      window.removeEventListener("resize", measure);
    };
  }, []);

  // The tool settings are remembered across captures and editors.
  const toolSettings = JSON.stringify(toolSettingsOf(annotations));
  useEffect(() => writeToolSettings(JSON.parse(toolSettings)), [toolSettings]);

  const resetPage = useCallback(() => {
    setMode("selecting");
    drag.current = null;
    setDragging(false);
    setSelection(null);
    setHovered(null);
    setPicked(null);
    setAnnotations((state) => resetHistory(state));
    setEngine(initialCaptureEngine());
    setOcr({ loading: false, text: "", visible: false });
  }, []);

  useEvent(CAPTURE_RESET, () => {
    resetPage();
    setBackground(null);
    setShownFrame(null);
    rawLoaded.current = null;
    historyCursor.current = -1;
    ShowCaptureWindow().catch((error) => console.error("[Capture] show_capture_window failed:", error));
  });

  useEvent<BackgroundReady>(CAPTURE_BACKGROUND_READY, (payload) => {
    console.info("[Capture] Background ready:", payload);
    setShownFrame(payload.path);
    if (payload.logicalWidth && payload.logicalHeight && payload.scale) {
      setLogical({ width: payload.logicalWidth, height: payload.logicalHeight, scale: payload.scale });
    }
    const stem = payload.path.replace(/\.(raw|lz4)$/, "");
    if (payload.format !== "raw" && rawLoaded.current === stem) return;
    loadBackground(payload).then((loaded) => {
      if (payload.format === "raw") rawLoaded.current = stem;
      setBackground(loaded);
    }, (error) => {
      console.error("[Capture] Failed to load background:", error);
      // Into the program's log as well: the frame is the page's whole picture.
      AppLog.log("error", `[Capture] Failed to load background: ${String(error)}`).catch(() => undefined);
    });
  });

  // The layers take the monitor's logical size when the window measures otherwise.
  const layout = useMemo(() => {
    if (!logical) return viewport;
    const width = Math.round(logical.width);
    const height = Math.round(logical.height);
    return Math.abs(viewport.width - width) > 10 || Math.abs(viewport.height - height) > 10 ? { width, height } : viewport;
  }, [logical, viewport]);

  const scale = useMemo(
    () => (background ? frameScale(background.frame, logical) : { x: logical?.scale ?? 1, y: logical?.scale ?? 1 }),
    [background, logical],
  );

  // Focus drives the window list; an error is shown once the window is back.
  const [focused, setFocused] = useState(() => document.hasFocus());
  useEffect(() => {
    let stopped = false;
    let unlisten: (() => void) | null = null;
    getCurrentWindow()
      .onFocusChanged((now) => {
        if (now && pendingError.current) {
          Toast.error(pendingError.current);
          pendingError.current = null;
        }
        setFocused(now);
      })
      .then(
        (stop) => (stopped ? stop() : (unlisten = stop)),
        (error) => console.error("[Capture] Failed to follow the window's focus:", error),
      );
    return () => {
      stopped = true;
      unlisten?.();
    };
  }, []);

  // Window list while in window mode and focused.
  useEffect(() => {
    if (captureMode !== "window" || !focused) return;
    let count = -1;
    const load = () =>
      GetWindows().then(
        (list) => {
          if (list.length !== count) console.info("[Capture] Loaded windows:", list.length);
          count = list.length;
          setWindows(list);
        },
        (error) => console.error("[Capture] Failed to load windows:", error),
      );
    void load();
    const timer = setInterval(load, WINDOW_POLL_MS);
    return () => clearInterval(timer);
  }, [captureMode, focused]);

  // The colour under the pointer, read from the frame.
  useEffect(() => {
    if (!background || pointer.x < 0 || pointer.y < 0) return;
    const { frame } = background;
    const px = Math.floor(pointer.x * scale.x);
    const py = Math.floor(pointer.y * scale.y);
    if (px >= frame.width || py >= frame.height) return;
    const at = (py * frame.width + px) * 4;
    setColor(rgbToHex(frame.pixels[at], frame.pixels[at + 1], frame.pixels[at + 2]));
  }, [pointer, background, scale]);

  // Moves over toolbars and dialogs count too, at most every 100 ms.
  useEffect(() => {
    let last = 0;
    const onMove = (event: MouseEvent) => {
      const now = performance.now();
      if (now - last < POINTER_THROTTLE_MS) return;
      last = now;
      setPointer({ x: event.clientX, y: event.clientY });
    };
    document.addEventListener("mousemove", onMove, true);
    return () => document.removeEventListener("mousemove", onMove, true);
  }, []);

  const box = useMemo(() => (selection ? selectionBox(selection) : null), [selection]);
  const drawnBox = useMemo(() => {
    if (captureMode === "window") {
      const target = picked ?? hovered;
      return target ? { left: target.x, top: target.y, width: target.width, height: target.height } : null;
    }
    return selection ? flooredBox(selection) : null;
  }, [captureMode, picked, hovered, selection]);

  // Actions.

  const failed = useCallback(
    (action: FailedAction, error: unknown) => {
      const message = `${t(FAILURE_KEYS[action])}: ${String(error)}`;
      if (document.hasFocus()) Toast.error(message);
      else pendingError.current = message;
    },
    [t],
  );

  const clearRegion = useCallback(() => {
    setSelection(null);
    setMode("selecting");
    setAnnotations((state) => resetHistory(state));
    setEngine(initialCaptureEngine());
  }, []);

  const hooks: ActionHooks = useMemo(() => ({ clear: clearRegion, failed }), [clearRegion, failed]);

  /** The annotations as they are now, with the overlay's export taken before anything is cleared. */
  const composition = useCallback(
    (region: Region): Composition => {
      const list = annotations.annotations;
      const needsOverlay = list.some((a) => a.type !== "mosaic");
      const snapshot = { annotations: [...list], overlay: needsOverlay ? (overlay.current?.export() ?? null) : null };
      return { annotated: list.length > 0, compose: (crop) => composeCrop(crop, snapshot, region) };
    },
    [annotations],
  );

  const runOnce = useCallback(async (action: () => Promise<unknown>) => {
    if (busy.current) return;
    busy.current = true;
    try {
      await action();
    } finally {
      busy.current = false;
    }
  }, []);

  // The recognised text stays in its dialog when the clipboard refused it.
  const copyFailed = useCallback((error: unknown) => Toast.error(`${t("toast.copy.error")}: ${String(error)}`), [t]);

  const exit = useCallback(() => {
    drag.current = null;
    setDragging(false);
    setSelection(null);
    resetPage();
    CloseCaptureWindow().catch((error) => console.error("[Capture] close_capture_window failed:", error));
  }, [resetPage]);

  // GIF recording: the window leaves the region (whatever covers it is
  // recorded) and comes back as the recording panel beside it.
  const recordingStart = useRef<Promise<unknown>>(Promise.resolve());
  const recordingEnding = useRef(false);
  const startGif = useCallback(
    (region: Region) =>
      (recordingStart.current = runOnce(async () => {
        const origin = { x: window.screenX, y: window.screenY };
        setSpecial({ kind: "gif", status: { is_recording: true, is_paused: false, frame_count: 0, duration: 0 } });
        try {
          await HideCaptureWindow();
          await new Promise((resolve) => setTimeout(resolve, 100));
          await StartGifRecording(gifConfig(region));
        } catch (error) {
          console.error("[Capture] GIF recording failed to start:", error);
          setSpecial(null);
          await ShowCaptureWindow().catch((e) => console.error("[Capture] show_capture_window failed:", e));
          failed("gif", error);
          return;
        }
        const at = panelPosition(region, layout);
        const panel = getCurrentWindow();
        try {
          await panel.setSize(PANEL);
          await panel.setPosition({ x: origin.x + at.x, y: origin.y + at.y });
          await panel.show();
          await panel.setFocus();
        } catch (error) {
          console.error("[Capture] The recording panel could not be shown:", error);
        }
      })),
    [runOnce, failed, layout],
  );

  const recording = special?.kind === "gif";
  useEffect(() => {
    if (!recording) return;
    const timer = setInterval(() => {
      GetGifRecordingStatus().then(
        (status) => setSpecial((s) => (s?.kind === "gif" ? { kind: "gif", status } : s)),
        (error) => console.error("[Capture] get_gif_recording_status failed:", error),
      );
    }, STATUS_POLL_MS);
    return () => clearInterval(timer);
  }, [recording]);

  // Stop and Escape may come while the recording is still starting: they
  // wait for the start, then end it.
  const endRecording = useCallback(
    (how: "stop" | "cancel") => {
      if (recordingEnding.current) return;
      recordingEnding.current = true;
      void recordingStart.current.then(async () => {
        try {
          // Stopping encodes the file and opens the editor on it.
          if (how === "stop") await StopGifRecording();
          else await CancelGifRecording();
        } catch (error) {
          console.error(`[Capture] ${how} GIF recording failed:`, error);
          if (how === "stop") await CancelGifRecording().catch(() => undefined);
        }
        setSpecial(null);
        recordingEnding.current = false;
        exit();
      });
    },
    [exit],
  );

  const togglePause = useCallback(() => {
    ToggleGifRecordingPause().then(
      (status) => setSpecial({ kind: "gif", status }),
      (error) => console.error("[Capture] toggle_gif_recording_pause failed:", error),
    );
  }, []);

  // Scrolling capture: the back end hides the window, scrolls the content
  // under the region and stitches it; the editor opens on the result.
  const startScroll = useCallback(
    (region: Region) =>
      runOnce(async () => {
        setSpecial({ kind: "scroll" });
        try {
          const result = await AutoScrollCapture(scrollConfig(region));
          await CreateEditorWindow({ imagePath: result.path, width: result.width, height: result.height, x: 0, y: 0 });
          setSpecial(null);
          exit();
        } catch (error) {
          console.error("[Capture] scrolling capture failed:", error);
          setSpecial(null);
          clearRegion();
          await ShowCaptureWindow().catch((e) => console.error("[Capture] show_capture_window failed:", e));
          failed("scroll", error);
        }
      }),
    [runOnce, exit, clearRegion, failed],
  );

  const regionAction = useCallback(
    (action: ToolbarAction) => {
      if (!selection || !box || !isUsable(box)) return;
      const region = selectionRegion(selection);
      if (action === "gif" || action === "scroll") {
        if (!canRecord(region)) return;
        void (action === "gif" ? startGif(region) : startScroll(region));
        return;
      }
      historyCursor.current = saveSelection(selection).cursor;
      if (action === "ocr") {
        setOcr((o) => ({ ...o, loading: true }));
        void runOnce(async () => {
          const result = await recogniseRegion(region);
          const text = "text" in result ? result.text : result.detail ? `${t(result.key)}: ${result.detail}` : t(result.key);
          setOcr({ loading: false, visible: true, text });
        });
        return;
      }
      const snapshot = composition(region);
      const run = { edit: editRegion, copy: copyRegion, pin: pinRegion, save: saveRegion }[action];
      void runOnce(() => run(region, snapshot, hooks));
    },
    [selection, box, composition, hooks, runOnce, t, startGif, startScroll],
  );

  const fullscreen = useCallback(() => void runOnce(() => captureFullscreen(hooks)), [hooks, runOnce]);

  const takeWindow = useCallback(
    (target: WindowInfo) => {
      setHovered(null);
      void runOnce(() => captureWindow(target, hooks));
    },
    [hooks, runOnce],
  );


  const copyColor = useCallback(() => {
    const text = formatColor(color, colorFormat);
    navigator.clipboard
      .writeText(text)
      .then(() => CloseCaptureWindow())
      .catch((error) => console.error("[Capture] copy color failed:", error));
  }, [color, colorFormat]);

  const showSelection = (next: Selection, cursor: number) => {
    historyCursor.current = cursor;
    setSelection(next);
    setMode("adjusting");
  };

  // Keys.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (special) {
        // Escape cancels a recording; a scrolling capture runs to its end.
        event.preventDefault();
        event.stopPropagation();
        if (special.kind === "gif" && event.key === "Escape") endRecording("cancel");
        return;
      }
      if (!ocr.visible && isKeyForField(event.target as Element | null, document.activeElement)) return;
      const history = readHistory();
      const action = captureKeyAction(event, {
        dialogOpen: ocr.visible,
        captureMode,
        mode,
        hasSelection: selection !== null,
        boxUsable: box !== null && isUsable(box),
        hasWindowTarget: (picked ?? hovered) !== null,
        historyLength: history.length,
      });
      if (!action) return;
      event.preventDefault();
      event.stopPropagation();
      switch (action.type) {
        case "captureMode":
          setCaptureMode(action.mode);
          setMode("selecting");
          setSelection(null);
          setHovered(null);
          setPicked(null);
          break;
        case "exit":
          exit();
          break;
        case "edit":
          regionAction("edit");
          break;
        case "gif":
        case "scroll":
          regionAction(action.type);
          break;
        case "captureWindow": {
          const target = picked ?? hovered;
          if (target) takeWindow(target);
          break;
        }
        case "fullscreen":
          setSelection(null);
          fullscreen();
          break;
        case "reuse": {
          const reused = reuseSelection();
          if (reused) showSelection(reused.selection, reused.cursor);
          break;
        }
        case "copyColor":
          copyColor();
          break;
        case "nextFormat":
          setColorFormat(nextColorFormat);
          break;
        case "move":
          setSelection((s) =>
            s ? { startX: s.startX + action.dx, startY: s.startY + action.dy, endX: s.endX + action.dx, endY: s.endY + action.dy } : s,
          );
          break;
        case "history": {
          const cursor = browseHistory(historyCursor.current, history.length, action.step);
          if (cursor !== null) showSelection(history[cursor], cursor);
          break;
        }
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  });

  // Mouse on the page.
  const at = (event: ReactMouseEvent) => ({ x: event.clientX, y: event.clientY });

  const onMouseDown = (event: ReactMouseEvent) => {
    if (event.button !== 0 || ocr.visible) return;
    const p = at(event);
    if (captureMode === "window") {
      if (hovered) takeWindow(hovered);
      return;
    }
    if (mode === "adjusting" && box) {
      const hit = hitTestSelection(box, p.x, p.y);
      if (hit === "move" && annotations.tool !== "select") return;
      if (hit && selection) {
        drag.current = { kind: "resize", handle: hit, start: p, original: selection };
        return;
      }
    }
    historyCursor.current = -1;
    setMode("selecting");
    setAnnotations((state) => resetHistory(state));
    setSelection({ startX: p.x, startY: p.y, endX: p.x, endY: p.y });
    drag.current = { kind: "draw", start: p };
    setDragging(true);
  };

  const onMouseMove = (event: ReactMouseEvent) => {
    const p = at(event);
    setPointer(p);
    if (captureMode === "window") {
      setCursorStyle("crosshair");
      const last = lastHover.current;
      const now = performance.now();
      if (picked || (now - last.at < HOVER_THROTTLE_MS && Math.abs(p.x - last.x) <= 5 && Math.abs(p.y - last.y) <= 5)) return;
      lastHover.current = { at: now, x: p.x, y: p.y };
      setHovered(windowAt(windows, p.x, p.y));
      return;
    }
    const current = drag.current;
    if (current?.kind === "draw") {
      setSelection((s) => (s ? { ...s, endX: p.x, endY: p.y } : s));
    } else if (current?.kind === "resize") {
      const next = resizeSelection(current.original, current.handle, p.x - current.start.x, p.y - current.start.y);
      if (next) setSelection(next);
    } else if (mode === "adjusting" && box) {
      setCursorStyle(selectionCursor(hitTestSelection(box, p.x, p.y)));
    }
  };

  // The release decides from its own position: the last move may not have rendered yet.
  const endDrag = (event: ReactMouseEvent) => {
    const current = drag.current;
    drag.current = null;
    if (current?.kind !== "draw") return;
    setDragging(false);
    const end = at(event);
    const released = { startX: current.start.x, startY: current.start.y, endX: end.x, endY: end.y };
    setSelection(released);
    if (isUsable(selectionBox(released))) setMode("adjusting");
  };

  const onDoubleClick = () => {
    if (captureMode === "region" && mode === "adjusting" && box && isUsable(box)) regionAction("edit");
  };

  // Annotation engine.
  const region = box && mode === "adjusting" && captureMode === "region" ? flooredBox(selection!) : null;
  // Pointer events may come faster than renders: each step starts from the
  // outcome of the one before, not from what was last rendered.
  const latest = useRef({ engine, annotations });
  latest.current = { engine, annotations };
  const engineStep = (step: { engine: CaptureEngine; state: AnnotationState }) => {
    latest.current = { engine: step.engine, annotations: step.state };
    setEngine(step.engine);
    setAnnotations(step.state);
  };

  // The toolbar beside the region, placed by its measured width.
  useLayoutEffect(() => {
    const width = toolbar.current?.offsetWidth ?? 0;
    if (Math.abs(width - toolbarWidth) > 1) setToolbarWidth(width);
    const height = toolbar.current?.offsetHeight ?? 0;
    if (Math.abs(height - toolbarHeight) > 1) setToolbarHeight(height);
    const r = { width: readout.current?.offsetWidth ?? 0, height: readout.current?.offsetHeight ?? 0 };
    if (Math.abs(r.width - readoutSize.width) > 1 || Math.abs(r.height - readoutSize.height) > 1) setReadoutSize(r);
  });
  const toolbarAt = region ? toolbarPosition(region, layout.width, layout.height, toolbarWidth) : null;
  // The colour readout never covers the toolbar.
  const readoutAt = readoutPosition(
    pointer,
    readoutSize,
    layout,
    toolbarAt ? { ...toolbarAt, width: toolbarWidth, height: toolbarHeight } : null,
  );

  const ocrKeys = useOcrTextareaKeydown((text) => setOcr((o) => ({ ...o, text })));
  const windowTarget = picked ?? hovered;
  const label = captureMode === "window" && windowTarget ? windowLabel(windowTarget) : null;
  const colorText = formatColor(color, colorFormat);
  const blockPage = (event: ReactMouseEvent) => event.stopPropagation();

  if (special?.kind === "gif") {
    const { status } = special;
    return (
      <div className="mq-capture-recording" data-testid="capture-recording" style={{ width: PANEL.width, height: PANEL.height }}>
        <span className="mq-capture-recording-dot" data-paused={status.is_paused} />
        <span data-testid="capture-recording-time">{formatDuration(status.duration)}</span>
        <span data-testid="capture-recording-frames">
          {status.frame_count} {t("capture.frames")}
        </span>
        <Button
          size="small"
          icon={status.is_paused ? <IconPlay /> : <IconPause />}
          aria-label={status.is_paused ? t("capture.resume") : t("capture.pause")}
          onClick={togglePause}
        >
          {status.is_paused ? t("capture.resume") : t("capture.pause")}
        </Button>
        <Button size="small" type="danger" theme="solid" icon={<IconStop />} aria-label={t("capture.stopRecording")} onClick={() => endRecording("stop")}>
          {t("capture.stopRecording")}
        </Button>
      </div>
    );
  }

  return (
    <div
      className="mq-capture"
      data-route="/capture"
      data-testid="capture-page"
      style={{ width: layout.width, height: layout.height, cursor: captureMode === "window" ? "crosshair" : mode === "adjusting" ? cursorStyle : "crosshair" }}
      onMouseDown={onMouseDown}
      onMouseMove={onMouseMove}
      onMouseUp={endDrag}
      onMouseLeave={endDrag}
      onDoubleClick={onDoubleClick}
    >
      {background && (
        <div className="mq-capture-background" ref={(el) => el && !el.contains(background.canvas) && el.replaceChildren(background.canvas)} style={{ width: layout.width, height: layout.height }} />
      )}
      <SelectionLayer
        width={layout.width}
        height={layout.height}
        box={drawnBox}
        windowMode={captureMode === "window"}
        showHandles={captureMode === "region" && mode === "adjusting"}
        label={label}
      />
      <div
        ref={readout}
        className="mq-capture-color"
        style={readoutAt ? { left: readoutAt.left, top: readoutAt.top } : { left: 0, top: 0, visibility: "hidden" }}
        data-testid="capture-color"
      >
        <div>
          ({Math.round(pointer.x)}, {Math.round(pointer.y)})
        </div>
        <div className="mq-capture-color-row">
          <span className="mq-capture-color-swatch" style={{ background: color }} />
          <span>{colorText}</span>
          <span className="mq-capture-color-format">{colorFormat.toUpperCase()}</span>
        </div>
        <div className="mq-capture-color-hint">{t("capture.colorCopyHint")}</div>
        <div className="mq-capture-color-hint">{t("capture.colorSwitchHint")}</div>
      </div>
      {captureMode === "region" && box && (box.width > 0 || box.height > 0) && (
        <SizeLabel box={box} onWidth={(w) => selection && setSelection(resizeTo(selection, w, null))} onHeight={(h) => selection && setSelection(resizeTo(selection, null, h))} />
      )}
      {region && (
        <AnnotationOverlay
          ref={overlay}
          width={region.width}
          height={region.height}
          offsetX={region.left}
          offsetY={region.top}
          state={annotations}
          current={engine.drawing?.current ?? null}
          textBox={engine.textBox}
          disabled={dragging}
          background={background?.canvas ?? null}
          scale={scale.x}
          onPress={(x, y) => {
            const confirmed = confirmTextBox(latest.current.engine, latest.current.annotations);
            engineStep(capturePress(confirmed.engine, confirmed.state, x, y, region.width, region.height));
          }}
          onMove={(x, y) =>
            engineStep({ engine: captureMove(latest.current.engine, x, y), state: latest.current.annotations })
          }
          onRelease={() => engineStep(captureRelease(latest.current.engine, latest.current.annotations))}
          onTextChange={(value) => setEngine((e) => updateTextBox(e, value))}
          onTextConfirm={() => engineStep(confirmTextBox(engine, annotations))}
          onTextCancel={() => setEngine(cancelTextBox)}
        />
      )}
      {region && toolbarAt && (
        <CaptureUnifiedToolbar
          ref={toolbar}
          style={{ left: toolbarAt.left, top: toolbarAt.top }}
          state={annotations}
          onSettings={(changes) => setAnnotations((state) => ({ ...state, ...changes, selectedId: null }))}
          canUndo={canUndo(annotations)}
          canRedo={canRedo(annotations)}
          onUndo={() => setAnnotations(undo)}
          onRedo={() => setAnnotations(redo)}
          onClear={() => engineStep(captureClearAll(engine, annotations))}
          ocrLoading={ocr.loading}
          canRecord={canRecord(region)}
          onAction={regionAction}
        />
      )}
      {!special && <div className="mq-capture-bars" onMouseDown={blockPage} onMouseUp={blockPage} onDoubleClick={blockPage}>
        <div className="mq-capture-hints">
          <span>{captureMode === "window" ? t("capture.windowPickerHint") : mode === "adjusting" ? t("capture.adjustHint") : t("capture.dragToSelect")}</span>
          {captureMode === "region" && mode === "adjusting" && (
            <>
              <span>
                | <Kbd styled>WASD</Kbd> {t("capture.moveHint")}
              </span>
              <span>
                | <Kbd styled>G</Kbd> {t("capture.gifRecording")}
              </span>
              <span>
                | <Kbd styled>L</Kbd> {t("capture.scrollCapture")}
              </span>
            </>
          )}
          <span>
            | <Kbd styled>{`${formatShortcut("meta")}+A`}</Kbd> {t("capture.fullscreen")}
          </span>
          {captureMode === "region" && (
            <>
              <span>
                | <Kbd styled>R</Kbd> {t("capture.reuseLastArea")}
              </span>
              <span>
                | <Kbd styled>[ ]</Kbd> {t("capture.historyHint")}
              </span>
            </>
          )}
          {captureMode === "window" && windows.length > 0 && (
            <Select
              style={{ width: 280 }}
              placeholder={t("capture.selectWindow")}
              showClear
              value={picked?.id}
              optionList={windows.map((w) => ({ value: w.id, label: windowLabel(w) }))}
              onChange={(id) => {
                const chosen = windows.find((w) => w.id === id) ?? null;
                setPicked(chosen);
                if (chosen) {
                  setHovered(chosen);
                  setSelection({ startX: chosen.x, startY: chosen.y, endX: chosen.x + chosen.width, endY: chosen.y + chosen.height });
                  setMode("adjusting");
                }
              }}
            />
          )}
        </div>
        <div className="mq-capture-modes">
          {(["region", "window"] as const).map((m, i) => (
            <button
              key={m}
              type="button"
              className="mq-capture-mode"
              style={captureMode === m ? { background: ACCENT_UNDER_TEXT } : undefined}
              onClick={() => {
                setCaptureMode(m);
                setMode("selecting");
                setSelection(null);
                setHovered(null);
                setPicked(null);
              }}
            >
              {t(m === "region" ? "capture.regionCapture" : "capture.windowCapture")} <Kbd styled>{String(i + 1)}</Kbd>
            </button>
          ))}
        </div>
      </div>}
      <Modal
        title={t("capture.ocrResult")}
        visible={ocr.visible}
        width={500}
        motion={false}
        className="ocr-modal-no-animation"
        maskClosable={false}
        onCancel={exit}
        footer={
          <div data-capture-dialog>
            <Button onClick={() => { setOcr({ loading: false, text: "", visible: false }); setMode("selecting"); setSelection(null); drag.current = null; }}>
              {t("capture.close")}
            </Button>
            <Button onClick={() => copyText(ocr.text).then(exit, copyFailed)}>{t("capture.copyText")}</Button>
            <Button theme="solid" type="primary" onClick={exit}>
              {t("capture.exitCapture")}
            </Button>
          </div>
        }
      >
        <div data-capture-dialog onMouseDown={blockPage}>
          <TextArea
            value={ocr.text}
            placeholder={t("capture.ocrNoText")}
            rows={ocrRows(ocr.text)}
            onChange={(text) => setOcr((o) => ({ ...o, text }))}
            onKeyDown={ocrKeys}
          />
        </div>
      </Modal>
    </div>
  );
}

/** The selection with a typed width or height (values that are no numbers count as 1). */
function resizeTo(s: Selection, width: number | null, height: number | null): Selection {
  const b = selectionBox(s);
  const size = (v: number) => Math.max(1, Number.isFinite(v) ? v : 1);
  return {
    startX: b.left,
    startY: b.top,
    endX: width === null ? b.left + b.width : b.left + size(width),
    endY: height === null ? b.top + b.height : b.top + size(height),
  };
}

function SizeLabel({ box, onWidth, onHeight }: { box: { left: number; top: number; width: number; height: number }; onWidth(v: number): void; onHeight(v: number): void }) {
  const w = Math.round(box.width);
  const h = Math.round(box.height);
  const top = box.top > 26 ? box.top - 22 : box.top + box.height + 6;
  const stop = (event: { stopPropagation(): void }) => event.stopPropagation();
  return (
    <div className="mq-capture-size" style={{ left: box.left, top }} onMouseDown={stop} onMouseUp={stop} onKeyDown={stop} onDoubleClick={stop} data-testid="capture-size">
      <input type="number" min={1} value={w} style={{ width: `${String(w).length + 1}ch` }} onChange={(e) => onWidth(Number.parseInt(e.target.value, 10))} />
      <span>×</span>
      <input type="number" min={1} value={h} style={{ width: `${String(h).length + 1}ch` }} onChange={(e) => onHeight(Number.parseInt(e.target.value, 10))} />
    </div>
  );
}
