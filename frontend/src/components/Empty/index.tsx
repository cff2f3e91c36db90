// Empty states: a small looping animation of our own, with an optional text
// below. The animations are part of the build (imported as modules): the
// page protocol answers an unknown path with the host page, so nothing is
// fetched at run time. The player is loaded the first time an empty state
// shows, so that it never delays a page's start.

import { lazy, Suspense, type ReactNode } from "react";
import dataEmpty from "../../assets/lottie/dataempty.json";
import empty from "../../assets/lottie/empty.json";

const ANIMATIONS = { empty, dataempty: dataEmpty } as const;

const Lottie = lazy(() => import("lottie-react").then((module) => ({ default: module.Lottie })));

export default function Empty({
  animation,
  height,
  children,
}: {
  animation: keyof typeof ANIMATIONS;
  height: number;
  children?: ReactNode;
}) {
  return (
    <div
      data-empty={animation}
      style={{ display: "flex", flexDirection: "column", alignItems: "center", padding: "16px 0", color: "var(--semi-color-text-2)" }}
    >
      <Suspense fallback={<div style={{ height }} />}>
        <Lottie src={ANIMATIONS[animation]} autoplay loop style={{ height, width: "100%" }} aria-hidden="true" />
      </Suspense>
      {children}
    </div>
  );
}
