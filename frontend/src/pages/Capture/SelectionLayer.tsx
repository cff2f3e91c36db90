// The capture page's selection layer: the page dimmed around the chosen box,
// the box's accent border, the eight handles while a region is adjusted, and
// the window label in window mode. Redrawn only when its inputs change.

import { memo } from "react";
import { Group, Layer, Rect, Stage, Text } from "react-konva";
import type { SelectionBox } from "./selection";

export const ACCENT = "#f26b1f";
/** The accent deepened where white text lies on it (the labels), for 4.5:1. */
export const ACCENT_UNDER_TEXT = "#c2410c";
const DIM = "rgba(0, 0, 0, 0.3)";
const HANDLE = 8;

export interface SelectionLayerProps {
  width: number;
  height: number;
  /** The box drawn (floored in region mode), or null: the whole page dimmed. */
  box: SelectionBox | null;
  windowMode: boolean;
  showHandles: boolean;
  /** Window mode: "app - title (w×h)". */
  label: string | null;
}

function SelectionLayer({ width, height, box, windowMode, showHandles, label }: SelectionLayerProps) {
  const has = box !== null && box.width > 0 && box.height > 0;
  const right = has ? box.left + box.width : 0;
  const bottom = has ? box.top + box.height : 0;
  const labelWidth = label ? label.length * 7 + 12 : 0;
  const labelTop = has ? (box.top > 30 ? box.top - 26 : bottom + 6) : 0;
  return (
    <Stage width={width} height={height} listening={false} style={{ position: "absolute", inset: 0, pointerEvents: "none" }}>
      <Layer>
        <Group>
          {has ? (
            <>
              <Rect x={0} y={0} width={width} height={box.top} fill={DIM} />
              <Rect x={0} y={bottom} width={width} height={Math.max(0, height - bottom)} fill={DIM} />
              <Rect x={0} y={box.top} width={box.left} height={box.height} fill={DIM} />
              <Rect x={right} y={box.top} width={Math.max(0, width - right)} height={box.height} fill={DIM} />
            </>
          ) : (
            <Rect x={0} y={0} width={width} height={height} fill={DIM} />
          )}
        </Group>
        {has && (
          <Group>
            <Rect x={box.left} y={box.top} width={box.width} height={box.height} stroke={ACCENT} strokeWidth={windowMode ? 2 : 1} />
            {showHandles &&
              [
                [box.left, box.top],
                [box.left + box.width / 2, box.top],
                [right, box.top],
                [box.left, box.top + box.height / 2],
                [right, box.top + box.height / 2],
                [box.left, bottom],
                [box.left + box.width / 2, bottom],
                [right, bottom],
              ].map(([x, y], i) => (
                <Rect key={i} x={x - HANDLE / 2} y={y - HANDLE / 2} width={HANDLE} height={HANDLE} fill="#ffffff" stroke={ACCENT} strokeWidth={1} />
              ))}
          </Group>
        )}
        {has && windowMode && label && (
          <Group x={box.left} y={labelTop}>
            <Rect width={labelWidth} height={20} cornerRadius={4} fill={ACCENT_UNDER_TEXT} />
            <Text x={6} y={0} height={20} verticalAlign="middle" text={label} fontSize={12} fill="#ffffff" />
          </Group>
        )}
      </Layer>
    </Stage>
  );
}

const sameBox = (a: SelectionBox | null, b: SelectionBox | null) =>
  a === b || (!!a && !!b && a.left === b.left && a.top === b.top && a.width === b.width && a.height === b.height);

export default memo(
  SelectionLayer,
  (a, b) =>
    sameBox(a.box, b.box) &&
    a.width === b.width &&
    a.height === b.height &&
    a.windowMode === b.windowMode &&
    a.showHandles === b.showHandles &&
    a.label === b.label,
);
