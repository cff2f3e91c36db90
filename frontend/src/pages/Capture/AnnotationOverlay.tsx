// The annotation overlay of the capture page: lies exactly over the selected
// region; draws committed and in-progress annotations in a scene at the
// device pixel ratio, mosaics on a plain canvas from the frozen frame, and the
// one-line text box. With the select tool it lets mouse events through to the
// page below (moving and resizing the region). export() gives the committed
// annotations other than mosaics as a canvas of the region's size × the
// device pixel ratio; mosaics are applied to the crop itself.

import { forwardRef, useEffect, useImperativeHandle, useRef, type MouseEvent as ReactMouseEvent } from "react";
import { Ellipse, Group, Layer, Line, Rect, Stage, Text } from "react-konva";
import type Konva from "konva";
import { arrowHeadEnds } from "../../utils/annotation/geometry";
import { foldBox } from "../../utils/annotation/geometry";
import { averagePixelate, mosaicOnFrame } from "../../utils/annotation/pixelate";
import { overlayCursor } from "../../utils/annotation/geometry";
import { CAPTURE_FONT_FAMILY, type Annotation, type AnnotationState } from "../../utils/annotation/model";
import type { TextBox } from "../../utils/annotation/captureEngine";
import { NumberBadge } from "./NumberBadge";

export interface OverlayHandle {
  /** The committed annotations other than mosaics; null without a scene. */
  export(): HTMLCanvasElement | null;
}

export interface AnnotationOverlayProps {
  width: number;
  height: number;
  offsetX: number;
  offsetY: number;
  state: AnnotationState;
  current: Annotation | null;
  textBox: TextBox;
  disabled: boolean;
  /** The frozen frame at physical size, and frame pixels per page pixel. */
  background: HTMLCanvasElement | null;
  scale: number;
  onPress(x: number, y: number): void;
  onMove(x: number, y: number): void;
  onRelease(): void;
  onTextChange(value: string): void;
  onTextConfirm(): void;
  onTextCancel(): void;
}

/** One annotation as scene nodes, by the capture overlay's drawing rules. */
export function CaptureShape({ a }: { a: Annotation }) {
  const common = { opacity: a.opacity ?? 1, listening: false };
  switch (a.type) {
    case "rect":
      return (
        <Rect
          {...common}
          x={a.x}
          y={a.y}
          width={a.width}
          height={a.height}
          stroke={a.color}
          strokeWidth={a.strokeWidth}
          fill={a.filled ? a.color : undefined}
          rotation={a.rotation ?? 0}
        />
      );
    case "ellipse":
      return (
        <Ellipse
          {...common}
          x={a.cx}
          y={a.cy}
          radiusX={Math.abs(a.rx)}
          radiusY={Math.abs(a.ry)}
          stroke={a.color}
          strokeWidth={a.strokeWidth}
          fill={a.filled ? a.color : undefined}
        />
      );
    case "line":
    case "arrow": {
      const shaft = <Line {...common} points={[a.startX, a.startY, a.endX, a.endY]} stroke={a.color} strokeWidth={a.strokeWidth} lineCap="round" />;
      if (a.type === "line") return shaft;
      const [left, right] = arrowHeadEnds(a);
      return (
        <Group {...common}>
          {shaft}
          <Line
            points={[left.x, left.y, a.endX, a.endY, right.x, right.y]}
            stroke={a.color}
            strokeWidth={a.strokeWidth}
            lineCap="round"
            lineJoin="round"
          />
        </Group>
      );
    }
    case "pen":
    case "highlight":
      return (
        <Line
          {...common}
          points={a.points.flatMap((p) => [p.x, p.y])}
          stroke={a.type === "highlight" ? `${a.color}80` : a.color}
          strokeWidth={a.type === "highlight" ? a.strokeWidth * 3 : a.strokeWidth}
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
          fontFamily={a.fontFamily ?? CAPTURE_FONT_FAMILY}
          fontStyle={a.fontWeight ? String(a.fontWeight) : "normal"}
          fill={a.color}
          rotation={a.rotation ?? 0}
        />
      );
    case "number":
      return <NumberBadge a={a} opacity={common.opacity} />;
    default:
      return null;
  }
}

/** Draws every mosaic averaged from the frame; outlines the one being drawn. */
function drawMosaics(
  canvas: HTMLCanvasElement,
  mosaics: Annotation[],
  current: Annotation | null,
  props: Pick<AnnotationOverlayProps, "background" | "offsetX" | "offsetY" | "scale" | "width" | "height">,
): void {
  const context = canvas.getContext("2d");
  if (!context) return;
  context.clearRect(0, 0, canvas.width, canvas.height);
  const frameContext = props.background?.getContext("2d", { willReadFrequently: true });
  const all = current?.type === "mosaic" ? [...mosaics, current] : mosaics;
  if (props.background && frameContext) {
    for (const m of all) {
      if (m.type !== "mosaic") continue;
      const folded = foldBox(m.x, m.y, m.width, m.height);
      const place = mosaicOnFrame(
        { ...folded, blockSize: m.blockSize },
        props.offsetX,
        props.offsetY,
        props.scale,
        props.background.width,
        props.background.height,
      );
      if (!place) continue;
      const { box, block } = place;
      const pixels = frameContext.getImageData(box.x, box.y, box.width, box.height);
      averagePixelate(pixels.data, box.width, box.height, block);
      const tile = document.createElement("canvas");
      tile.width = box.width;
      tile.height = box.height;
      tile.getContext("2d")?.putImageData(pixels, 0, 0);
      context.save();
      context.beginPath();
      context.rect(0, 0, props.width, props.height);
      context.clip();
      context.drawImage(
        tile,
        box.x / props.scale - props.offsetX,
        box.y / props.scale - props.offsetY,
        box.width / props.scale,
        box.height / props.scale,
      );
      context.restore();
    }
  }
  if (current?.type === "mosaic") {
    const b = foldBox(current.x, current.y, current.width, current.height);
    context.fillStyle = "rgba(250, 140, 22, 0.1)";
    context.fillRect(b.x, b.y, b.width, b.height);
    context.strokeStyle = "#fa8c16";
    context.lineWidth = 2;
    context.setLineDash([6, 4]);
    context.strokeRect(b.x, b.y, b.width, b.height);
  }
}

const AnnotationOverlay = forwardRef<OverlayHandle, AnnotationOverlayProps>(function AnnotationOverlay(props, ref) {
  const { width, height, offsetX, offsetY, state, current, textBox, disabled } = props;
  const committed = useRef<Konva.Layer>(null);
  const mosaicCanvas = useRef<HTMLCanvasElement>(null);
  const textInput = useRef<HTMLInputElement>(null);
  const pendingFrame = useRef(0);
  const latest = useRef(props);
  latest.current = props;

  useImperativeHandle(ref, () => ({
    export() {
      const layer = committed.current;
      if (!layer) return null;
      layer.draw();
      return layer.toCanvas({ pixelRatio: window.devicePixelRatio || 1 });
    },
  }));

  // The mosaic preview is recomputed at most once per animation frame.
  const mosaics = state.annotations.filter((a) => a.type === "mosaic");
  useEffect(() => {
    cancelAnimationFrame(pendingFrame.current);
    pendingFrame.current = requestAnimationFrame(() => {
      if (mosaicCanvas.current) drawMosaics(mosaicCanvas.current, mosaics, current, latest.current);
    });
    return () => cancelAnimationFrame(pendingFrame.current);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [state.annotations, current, props.background, width, height, offsetX, offsetY, props.scale]);

  useEffect(() => {
    if (!textBox.visible) return;
    const timer = setTimeout(() => textInput.current?.focus(), 10);
    return () => clearTimeout(timer);
  }, [textBox.visible, textBox.x, textBox.y]);

  if (width <= 0 || height <= 0) return null;

  const point = (event: ReactMouseEvent) => {
    const rect = (event.currentTarget as HTMLElement).getBoundingClientRect();
    return [event.clientX - rect.left, event.clientY - rect.top] as const;
  };
  const stop = (event: ReactMouseEvent) => event.stopPropagation();
  const interactive = state.tool !== "select" && !disabled;

  return (
    <div
      className="mq-capture-overlay"
      style={{ position: "absolute", left: offsetX, top: offsetY, width, height }}
      data-testid="annotation-overlay"
    >
      <Stage width={width} height={height} listening={false} style={{ position: "absolute", inset: 0, pointerEvents: "none" }}>
        <Layer ref={committed}>
          {state.annotations
            .filter((a) => a.type !== "mosaic")
            .map((a) => (
              <CaptureShape key={a.id} a={a} />
            ))}
        </Layer>
        <Layer>{current && current.type !== "mosaic" && <CaptureShape a={current} />}</Layer>
      </Stage>
      <canvas
        ref={mosaicCanvas}
        width={width}
        height={height}
        style={{ position: "absolute", inset: 0, width, height, pointerEvents: "none" }}
      />
      {interactive && (
        <div
          className="mq-capture-overlay-events"
          style={{ position: "absolute", inset: 0, cursor: overlayCursor(state.tool, disabled) }}
          onMouseDown={(event) => {
            stop(event);
            if (event.button === 0) props.onPress(...point(event));
          }}
          onMouseMove={(event) => {
            stop(event);
            props.onMove(...point(event));
          }}
          onMouseUp={(event) => {
            stop(event);
            props.onMove(...point(event));
            props.onRelease();
          }}
          onMouseLeave={() => props.onRelease()}
          onDoubleClick={stop}
        />
      )}
      {textBox.visible && (
        <input
          ref={textInput}
          className="mq-capture-text-input"
          value={textBox.value}
          style={{
            position: "absolute",
            left: textBox.x,
            top: textBox.y,
            minWidth: 50,
            width: `${Math.max(4, textBox.value.length + 2)}ch`,
            fontSize: state.fontSize,
            fontFamily: CAPTURE_FONT_FAMILY,
            color: state.color,
            caretColor: state.color,
            borderBottom: `2px solid ${state.color}`,
          }}
          onChange={(event) => props.onTextChange(event.target.value)}
          onKeyDown={(event) => {
            event.stopPropagation();
            if (event.key === "Enter") props.onTextConfirm();
            else if (event.key === "Escape") props.onTextCancel();
          }}
          onBlur={() => setTimeout(() => latest.current.onTextConfirm(), 100)}
          onMouseDown={stop}
          onClick={stop}
        />
      )}
    </div>
  );
});

export default AnnotationOverlay;
