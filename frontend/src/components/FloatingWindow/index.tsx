// The frame of the borderless, transparent small windows (search, fill-in,
// capture tools): a rounded card with a shadow, the page around it
// transparent, and the window moved by dragging the frame.
//
// The shell has no drag-region attribute: a primary-button press on the frame
// asks the window to start a move (`start_dragging`), unless it lands on an
// element that takes input (buttons, fields, selects, check boxes, switches,
// sliders, tags, links) or inside an element marked `data-no-drag`.
//
// While a frame is shown the document root, the body and the application's
// root element are transparent, with no margin, padding or scroll bars; their
// earlier inline styles come back when it goes. A style rule keeps them
// transparent while any frame is on the page, also against the theme hook's
// inline page colour, which is set after the frame mounts.

import { useLayoutEffect, type CSSProperties, type MouseEvent, type ReactNode } from "react";
import { getCurrentWindow } from "../../bridge/window";
import "./index.css";

export type ShadowSize = "small" | "medium" | "large";

export interface FloatingWindowProps {
  children?: ReactNode;
  /** Extra class of the outer container. */
  className?: string;
  /** Between the window's edge and the card: a number is pixels, a text is used as it is. */
  padding?: number | string;
  /** The card's corner radius; a number is pixels. */
  borderRadius?: number | string;
  shadow?: boolean;
  shadowSize?: ShadowSize;
  /** Written to the container's data-window attribute. */
  dataWindow?: string;
  /** The whole frame moves the window. */
  enableDragRegion?: boolean;
}

const INTERACTIVE = [
  "button",
  "input",
  "select",
  "textarea",
  "a[href]",
  "label",
  "[contenteditable]:not([contenteditable='false'])",
  "[role='button']",
  "[role='checkbox']",
  "[role='radio']",
  "[role='switch']",
  "[role='slider']",
  "[role='combobox']",
  "[role='listbox']",
  "[role='option']",
  "[role='menuitem']",
  ".semi-tag",
  ".semi-checkbox",
  ".semi-radio",
  ".semi-switch",
  ".semi-slider",
  ".semi-select",
  "[data-no-drag]",
].join(",");

/** Starts moving the window when a primary-button press lands outside the interactive elements. */
export function startWindowDrag(event: MouseEvent): void {
  if (event.button !== 0) return;
  const target = event.target as Element | null;
  if (!target || typeof target.closest !== "function" || target.closest(INTERACTIVE)) return;
  event.preventDefault();
  getCurrentWindow()
    .startDragging()
    .catch((error) => console.error("[FloatingWindow] Failed to start dragging:", error));
}

const PAGE_STYLES = ["background", "background-color", "margin", "padding", "overflow"] as const;

// Makes the page around the card transparent; gives back what was there.
function useTransparentPage(): void {
  useLayoutEffect(() => {
    const elements = [document.documentElement, document.body, document.getElementById("root")].filter(
      (e): e is HTMLElement => e !== null,
    );
    const saved = elements.map((e) =>
      PAGE_STYLES.map((name) => [name, e.style.getPropertyValue(name), e.style.getPropertyPriority(name)] as const),
    );
    for (const e of elements) {
      e.style.setProperty("background", "transparent", "important");
      e.style.setProperty("background-color", "transparent", "important");
      if (e.id !== "root") {
        e.style.setProperty("margin", "0");
        e.style.setProperty("padding", "0");
        e.style.setProperty("overflow", "hidden");
      }
    }
    return () => {
      elements.forEach((e, i) => {
        for (const [name, value, priority] of saved[i]) {
          if (value) e.style.setProperty(name, value, priority);
          else e.style.removeProperty(name);
        }
      });
    };
  }, []);
}

const px = (value: number | string) => (typeof value === "number" ? `${value}px` : value);

export default function FloatingWindow({
  children,
  className = "",
  padding = 8,
  borderRadius = 12,
  shadow = true,
  shadowSize = "medium",
  dataWindow,
  enableDragRegion = true,
}: FloatingWindowProps) {
  useTransparentPage();
  const container = ["mq-floating-window", enableDragRegion ? "mq-drag-region" : "", className].filter(Boolean).join(" ");
  const card = ["mq-floating-card", shadow ? `mq-shadow-${shadowSize}` : ""].filter(Boolean).join(" ");
  const cardStyle: CSSProperties = { borderRadius: px(borderRadius) };
  return (
    <div
      className={container}
      style={{ padding: px(padding) }}
      data-window={dataWindow}
      onMouseDown={enableDragRegion ? startWindowDrag : undefined}
    >
      <div className={card} style={cardStyle}>
        {children}
      </div>
    </div>
  );
}
