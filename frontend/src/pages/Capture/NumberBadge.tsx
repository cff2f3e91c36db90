// A numbered badge as scene nodes: a disc of the annotation's colour with
// its number centred in bold white. The capture overlay and the image
// editor draw it alike.

import { Circle, Group, Text } from "react-konva";
import type { NumberAnnotation } from "../../utils/annotation/model";

export function NumberBadge({ a, opacity }: { a: NumberAnnotation; opacity: number }) {
  return (
    <Group opacity={opacity} listening={false} x={a.x} y={a.y}>
      <Circle radius={a.radius} fill={a.color} />
      <Text
        text={String(a.number ?? 1)}
        fontSize={a.radius}
        fontStyle="bold"
        fill="#ffffff"
        width={a.radius * 2}
        height={a.radius * 2}
        offsetX={a.radius}
        offsetY={a.radius}
        align="center"
        verticalAlign="middle"
      />
    </Group>
  );
}
