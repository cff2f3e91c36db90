// The image editor's composed canvas: one konva scene of the canvas size with
// five layers (background, the screenshot with its shadow and rounded
// corners, the committed annotations, the one being drawn, the watermark).
// Pointer handling is the editor's pure interaction steps; blur and mosaic
// boxes show an effect image computed once from the screenshot under them.
// export() renders the scene at the device pixel ratio.

import { forwardRef, useEffect, useImperativeHandle, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import { Circle, Group, Image as KonvaImage, Layer, Line, Rect, Stage, Text } from "react-konva";
import type Konva from "konva";
import { arrowPolygon, editorCursor, foldBox, getBounds, handlePoints, HANDLES, selectionOutline } from "../../../utils/annotation/geometry";
import {
  commitEditorText,
  editEditorText,
  cancelEditorText,
  editorMove,
  editorPress,
  editorRelease,
  type EditorStep,
  type EditorSurface,
} from "../../../utils/annotation/editorInteraction";
import { EDITOR_FONT_FAMILY, scaledSizes, type Annotation, type AnnotationState } from "../../../utils/annotation/model";
import { blurPassSize, centreSamplePixelate, editorMosaicBlock, effectSize } from "../../../utils/annotation/pixelate";
import type { BackgroundFill } from "./fill";
import { gradientLine, imageFitRect } from "./fill";
import type { Layout } from "./layout";
import type { FrameTemplate } from "./presets";
import { NumberBadge } from "../NumberBadge";

export interface CanvasHandle {
  export(): HTMLCanvasElement | null;
}

export interface AnnotationCanvasProps {
  image: HTMLImageElement;
  layout: Layout;
  fill: BackgroundFill;
  /** A loaded background picture for an image fill or a generated preset. */
  fillImage: HTMLImageElement | null;
  cornerRadius: number;
  shadow: number;
  frame: FrameTemplate;
  frameText: string;
  watermark: string | null;
  state: AnnotationState;
  surface: EditorSurface;
  onStep(step: EditorStep): void;
  zoom: number;
  /** Alt held or the area panning: the canvas ignores the mouse. */
  inert: boolean;
}

const SELECT_BLUE = "#1890ff";

/** The blur or mosaic of the screenshot under a box, as an image; null when nothing lies under it. */
function effectImage(a: Annotation, image: HTMLImageElement, layout: Layout): HTMLCanvasElement | null {
  if (a.type !== "blur" && a.type !== "mosaic") return null;
  const box = foldBox(a.x, a.y, a.width, a.height);
  const sx = Math.max(0, box.x - layout.imgX + layout.cropX);
  const sy = Math.max(0, box.y - (layout.imgY + layout.frameHeight) + layout.cropY);
  const ex = Math.min(image.naturalWidth, box.x + box.width - layout.imgX + layout.cropX);
  const ey = Math.min(image.naturalHeight, box.y + box.height - (layout.imgY + layout.frameHeight) + layout.cropY);
  if (ex <= sx || ey <= sy) return null;
  const { reduction, width, height } = effectSize(box.width, box.height);
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext("2d", { willReadFrequently: true });
  if (!context) return null;
  context.imageSmoothingQuality = "high";
  context.drawImage(image, sx, sy, ex - sx, ey - sy, 0, 0, width, height);
  if (a.type === "mosaic") {
    const pixels = context.getImageData(0, 0, width, height);
    centreSamplePixelate(pixels.data, width, height, editorMosaicBlock(a.blockSize, reduction));
    context.putImageData(pixels, 0, 0);
    return canvas;
  }
  const small = document.createElement("canvas");
  const pass = blurPassSize(width, height, a.blurRadius);
  small.width = pass.width;
  small.height = pass.height;
  const smallContext = small.getContext("2d");
  if (!smallContext) return null;
  smallContext.imageSmoothingQuality = "high";
  for (let i = 0; i < 4; i++) {
    smallContext.clearRect(0, 0, pass.width, pass.height);
    smallContext.drawImage(canvas, 0, 0, pass.width, pass.height);
    context.clearRect(0, 0, width, height);
    context.drawImage(small, 0, 0, width, height);
  }
  return canvas;
}

/** One annotation by the editor's drawing rules; blur and mosaic use their effect image once committed. */
function EditorShape({ a, effect, preview }: { a: Annotation; effect: HTMLCanvasElement | null; preview: boolean }) {
  const common = { opacity: a.opacity ?? 1, listening: false };
  switch (a.type) {
    case "rect": {
      const b = foldBox(a.x, a.y, a.width, a.height);
      return <Rect {...common} x={b.x} y={b.y} width={b.width} height={b.height} stroke={a.color} strokeWidth={a.strokeWidth} fill={a.filled ? `${a.color}4D` : undefined} />;
    }
    case "ellipse":
      return (
        <Line
          {...common}
          points={[]}
          sceneFunc={(context, shape) => {
            context.beginPath();
            context.ellipse(a.cx, a.cy, Math.abs(a.rx), Math.abs(a.ry), 0, 0, Math.PI * 2);
            context.fillStrokeShape(shape);
          }}
          stroke={a.color}
          strokeWidth={a.strokeWidth}
          fill={a.filled ? `${a.color}4D` : undefined}
        />
      );
    case "arrow":
      return <Line {...common} points={arrowPolygon(a)} closed fill={a.color} />;
    case "line":
      return <Line {...common} points={[a.startX, a.startY, a.endX, a.endY]} stroke={a.color} strokeWidth={a.strokeWidth} lineCap="round" />;
    case "pen":
    case "highlight":
      return (
        <Line
          {...common}
          opacity={a.type === "highlight" ? 0.4 : common.opacity}
          points={a.points.flatMap((p) => [p.x, p.y])}
          stroke={a.color}
          strokeWidth={a.type === "highlight" ? a.strokeWidth * 4 : a.strokeWidth}
          lineCap="round"
          lineJoin="round"
        />
      );
    case "text":
      return (
        <Text
          {...common}
          x={a.x}
          y={a.y}
          text={a.text}
          fontSize={a.fontSize}
          lineHeight={1.4}
          fontFamily={a.fontFamily ?? EDITOR_FONT_FAMILY}
          fontStyle={String(a.fontWeight ?? 600)}
          fill={a.color}
        />
      );
    case "number":
      return <NumberBadge a={a} opacity={common.opacity} />;
    case "blur":
    case "mosaic": {
      const b = foldBox(a.x, a.y, a.width, a.height);
      if (preview) {
        const blur = a.type === "blur";
        return (
          <Rect
            {...common}
            x={b.x}
            y={b.y}
            width={b.width}
            height={b.height}
            stroke={blur ? "#1890ff" : "#fa8c16"}
            strokeWidth={2}
            dash={[6, 4]}
            fill={blur ? "rgba(24, 144, 255, 0.1)" : "rgba(250, 140, 22, 0.1)"}
          />
        );
      }
      if (!effect || b.width <= 0 || b.height <= 0) return null;
      return <KonvaImage {...common} image={effect} x={b.x} y={b.y} width={b.width} height={b.height} />;
    }
  }
}

/** The selected annotation's outline, handles and rotation handle. */
function SelectionOutline({ a }: { a: Annotation }) {
  const box = selectionOutline(a);
  if (!box) return null;
  const points = handlePoints(box);
  const top = { x: box.x + box.width / 2, y: box.y };
  return (
    <Group listening={false}>
      <Rect x={box.x} y={box.y} width={box.width} height={box.height} stroke={SELECT_BLUE} strokeWidth={2} dash={[6, 4]} fill="rgba(24, 144, 255, 0.05)" />
      {HANDLES.map((h) => (
        <Rect key={h} x={points[h].x - 4} y={points[h].y - 4} width={8} height={8} fill="#ffffff" stroke={SELECT_BLUE} strokeWidth={1} />
      ))}
      <Line points={[top.x, top.y, top.x, top.y - 24]} stroke={SELECT_BLUE} strokeWidth={1} />
      <Circle x={top.x} y={top.y - 24} radius={5} fill="#ffffff" stroke={SELECT_BLUE} strokeWidth={1} />
    </Group>
  );
}

/** Rotated annotations turn, with their outline, about the centre of their bounds. */
function Placed({ a, children }: { a: Annotation; children: React.ReactNode }) {
  const rotation = a.rotation ?? 0;
  const bounds = getBounds(a);
  if (!rotation || !bounds) return <>{children}</>;
  const cx = bounds.x + bounds.width / 2;
  const cy = bounds.y + bounds.height / 2;
  return (
    <Group x={cx} y={cy} offsetX={cx} offsetY={cy} rotation={rotation}>
      {children}
    </Group>
  );
}

const FRAME_DOTS = ["#ff5f57", "#febc2e", "#28c840"];

/** The window frame's bar above the screenshot: macOS dots, browser controls and address, or a terminal title. */
function FrameBar({ frame, text, x, y, width, height, radius }: { frame: FrameTemplate; text: string; x: number; y: number; width: number; height: number; radius: number }) {
  if (frame === "none") return null;
  const light = frame.endsWith("-light");
  const fill = light ? "#f0f0f0" : "#2d2d2d";
  const ink = light ? "#333333" : "#ffffff";
  const dots = frame.startsWith("macos") || frame === "terminal";
  return (
    <Group x={x} y={y} listening={false}>
      <Rect width={width} height={height} fill={fill} cornerRadius={[radius, radius, 0, 0]} />
      {dots && FRAME_DOTS.map((color, i) => <Circle key={color} x={16 + i * 20} y={height / 2} radius={6} fill={color} />)}
      {frame.startsWith("browser") && (
        <>
          <Text x={12} y={0} height={height} verticalAlign="middle" text="←  →  ↻" fontSize={13} fill={ink} />
          <Rect x={80} y={6} width={Math.max(0, width - 96)} height={height - 12} cornerRadius={(height - 12) / 2} fill={light ? "#ffffff" : "#454545"} />
          <Text x={92} y={6} height={height - 12} verticalAlign="middle" text={text} fontSize={12} fill={ink} />
        </>
      )}
      {frame === "terminal" && <Text x={0} y={0} width={width} height={height} align="center" verticalAlign="middle" text={text} fontSize={12} fill={ink} />}
    </Group>
  );
}

function BackgroundLayer({ fill, fillImage, width, height }: Pick<AnnotationCanvasProps, "fill" | "fillImage"> & { width: number; height: number }) {
  const simple = fill.kind === "generated" ? (fillImage ? null : fill.fallback) : fill.kind === "image" ? null : fill;
  if (simple?.kind === "solid") return <Rect width={width} height={height} fill={simple.color} listening={false} />;
  if (simple?.kind === "gradient") {
    const line = gradientLine(simple.angle);
    return (
      <Rect
        width={width}
        height={height}
        listening={false}
        fillLinearGradientStartPoint={{ x: line.start.x * width, y: line.start.y * height }}
        fillLinearGradientEndPoint={{ x: line.end.x * width, y: line.end.y * height }}
        fillLinearGradientColorStops={simple.stops.flatMap((s) => [s.offset, s.color])}
      />
    );
  }
  if (fillImage) {
    const fit = fill.kind === "image" ? fill.image.fit : "cover";
    const place = imageFitRect(fit, width, height, fillImage.naturalWidth, fillImage.naturalHeight);
    if (place === "repeat") return <Rect width={width} height={height} fillPatternImage={fillImage} fillPatternRepeat="repeat" listening={false} />;
    return (
      <Group clipX={0} clipY={0} clipWidth={width} clipHeight={height} listening={false}>
        <KonvaImage image={fillImage} x={place.x} y={place.y} width={place.width} height={place.height} />
      </Group>
    );
  }
  return null;
}

const AnnotationCanvas = forwardRef<CanvasHandle, AnnotationCanvasProps>(function AnnotationCanvas(props, ref) {
  const { image, layout, state, surface, zoom } = props;
  const stage = useRef<Konva.Stage>(null);
  const host = useRef<HTMLDivElement>(null);
  const textArea = useRef<HTMLTextAreaElement>(null);
  const effects = useRef(new Map<string, HTMLCanvasElement | null>());
  const [, setEffectsVersion] = useState(0);
  const sizes = useMemo(() => scaledSizes(layout.canvasWidth, layout.canvasHeight, state), [layout.canvasWidth, layout.canvasHeight, state]);

  useImperativeHandle(ref, () => ({
    export() {
      const scene = stage.current;
      if (!scene) return null;
      scene.draw();
      return scene.toCanvas({ pixelRatio: window.devicePixelRatio || 1 });
    },
  }));

  // Effect images: computed once per committed blur or mosaic, forgotten with it.
  useEffect(() => {
    const known = effects.current;
    let added = false;
    const ids = new Set<string>();
    for (const a of state.annotations) {
      if (a.type !== "blur" && a.type !== "mosaic") continue;
      const key = `${a.id}-${a.type}`;
      ids.add(key);
      if (!known.has(key)) {
        known.set(key, effectImage(a, image, layout));
        added = true;
      }
    }
    for (const key of [...known.keys()]) if (!ids.has(key) && !state.history.some((snap) => snap.some((a) => `${a.id}-${a.type}` === key))) known.delete(key);
    if (added) setEffectsVersion((v) => v + 1);
  }, [state.annotations, state.history, image, layout]);

  useEffect(() => {
    if (!surface.textBox.visible) return;
    const frame = requestAnimationFrame(() => textArea.current?.focus());
    return () => cancelAnimationFrame(frame);
  }, [surface.textBox.visible]);

  // Pointer events may come faster than renders: each step starts from the
  // outcome of the one before, not from what was last rendered.
  const latest = useRef({ surface, state });
  latest.current = { surface, state };
  const apply = (step: EditorStep) => {
    latest.current = { surface: step.surface, state: step.state };
    props.onStep(step);
    return step;
  };

  const point = (event: ReactMouseEvent) => {
    const rect = host.current!.getBoundingClientRect();
    return [(event.clientX - rect.left) / zoom, (event.clientY - rect.top) / zoom] as const;
  };
  const interaction = surface.interaction;
  const current = interaction.kind === "drawing" ? interaction.current : null;
  const selected = state.annotations.find((a) => a.id === state.selectedId) ?? null;
  const cursor = editorCursor({
    tool: state.tool,
    rotating: interaction.kind === "rotating",
    resizing: interaction.kind === "resizing" ? { handle: interaction.handle, rotation: interaction.original.rotation ?? 0 } : null,
    moving: interaction.kind === "moving",
  });
  const imageTop = layout.imgY + layout.frameHeight;

  return (
    <div
      ref={host}
      className="mq-editor-canvas"
      tabIndex={0}
      data-testid="editor-canvas"
      style={{ width: layout.canvasWidth, height: layout.canvasHeight, cursor, pointerEvents: props.inert ? "none" : undefined }}
      onMouseDown={(event) => {
        if (event.altKey || event.button !== 0) return;
        event.preventDefault();
        event.stopPropagation();
        const step = apply(editorPress(latest.current.surface, latest.current.state, ...point(event), sizes));
        if (step.focus) host.current?.focus();
      }}
      onMouseMove={(event) => {
        if (event.altKey || latest.current.surface.interaction.kind === "idle") return;
        apply(editorMove(latest.current.surface, latest.current.state, ...point(event)));
      }}
      onMouseUp={(event) => {
        if (latest.current.surface.interaction.kind === "idle") return;
        apply(editorMove(latest.current.surface, latest.current.state, ...point(event)));
        apply(editorRelease(latest.current.surface, latest.current.state));
      }}
      onMouseLeave={() =>
        latest.current.surface.interaction.kind !== "idle" && apply(editorRelease(latest.current.surface, latest.current.state))
      }
    >
      <Stage ref={stage} width={layout.canvasWidth} height={layout.canvasHeight} listening={false}>
        <Layer listening={false}>
          <BackgroundLayer fill={props.fill} fillImage={props.fillImage} width={layout.canvasWidth} height={layout.canvasHeight} />
        </Layer>
        <Layer listening={false}>
          <Rect
            x={layout.imgX}
            y={layout.imgY}
            width={layout.imgWidth}
            height={layout.imgHeight + layout.frameHeight}
            cornerRadius={props.cornerRadius}
            fill="#ffffff"
            shadowColor="rgba(0, 0, 0, 0.35)"
            shadowBlur={props.shadow}
            shadowOffsetY={props.shadow / 4}
            shadowEnabled={props.shadow > 0}
          />
          <FrameBar
            frame={props.frame}
            text={props.frameText}
            x={layout.imgX}
            y={layout.imgY}
            width={layout.imgWidth}
            height={layout.frameHeight}
            radius={props.cornerRadius}
          />
          <Group
            clipFunc={(context) => {
              // Under a frame bar only the bottom corners are rounded.
              const r = props.cornerRadius;
              const top = layout.frameHeight > 0 ? 0 : r;
              context.beginPath();
              context.roundRect(layout.imgX, imageTop, layout.imgWidth, layout.imgHeight, [top, top, r, r]);
            }}
          >
            <KonvaImage
              image={image}
              x={layout.imgX}
              y={imageTop}
              width={layout.imgWidth}
              height={layout.imgHeight}
              crop={{ x: layout.cropX, y: layout.cropY, width: layout.cropWidth, height: layout.cropHeight }}
            />
          </Group>
        </Layer>
        <Layer listening={false}>
          {state.annotations.map((a) => (
            <Placed key={a.id} a={a}>
              <EditorShape a={a} effect={effects.current.get(`${a.id}-${a.type}`) ?? null} preview={false} />
              {a.id === selected?.id && <SelectionOutline a={a} />}
            </Placed>
          ))}
        </Layer>
        <Layer listening={false}>{current && <EditorShape a={current} effect={null} preview />}</Layer>
        <Layer listening={false}>
          {props.watermark && (
            <Text
              text={props.watermark}
              x={0}
              y={layout.canvasHeight - 15 - 14}
              width={layout.canvasWidth - 20}
              align="right"
              fontSize={14}
              fill="rgba(255, 255, 255, 0.7)"
              shadowColor="rgba(0, 0, 0, 0.4)"
              shadowBlur={2}
            />
          )}
        </Layer>
      </Stage>
      {surface.textBox.visible && (
        <div className="mq-editor-text-frame" style={{ left: surface.textBox.x - 8, top: surface.textBox.y - 8 }}>
          <textarea
            ref={textArea}
            value={surface.textBox.value}
            wrap="off"
            style={{
              color: state.color,
              fontSize: sizes.fontSize,
              fontWeight: state.fontWeight,
              fontFamily: EDITOR_FONT_FAMILY,
              lineHeight: 1.4,
              minWidth: 20,
              width: `${Math.max(1, ...surface.textBox.value.split("\n").map((l) => l.length || 1)) + 1}ch`,
              height: Math.max(sizes.fontSize * 1.4, surface.textBox.value.split("\n").length * sizes.fontSize * 1.4),
            }}
            onChange={(event) => props.onStep({ surface: editEditorText(surface, event.target.value), state })}
            onKeyDown={(event) => {
              event.stopPropagation();
              if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) props.onStep(commitEditorText(surface, state, sizes));
              else if (event.key === "Escape") props.onStep({ surface: cancelEditorText(surface), state });
            }}
            onBlur={() => props.onStep(commitEditorText(surface, state, sizes))}
            onMouseDown={(event) => event.stopPropagation()}
            onClick={(event) => event.stopPropagation()}
          />
        </div>
      )}
    </div>
  );
});

export default AnnotationCanvas;
