// Line icons of the annotation tools and capture actions, drawn for this
// program: 16 × 16 view boxes in the current colour.

import type { ReactElement } from "react";

const PATHS: Record<string, ReactElement> = {
  select: <path d="M3 2l9 5-4 1.2L6.5 12z" />,
  rect: <rect x="2.5" y="3.5" width="11" height="9" rx="1" />,
  ellipse: <ellipse cx="8" cy="8" rx="5.5" ry="4.5" />,
  arrow: <path d="M3 13L13 3M7 3h6v6" />,
  line: <path d="M3 13L13 3" />,
  pen: <path d="M2.5 13.5l1-3.5 7.5-7.5 2.5 2.5-7.5 7.5zM9.5 4l2.5 2.5" />,
  highlight: <path d="M4 12l2-6h4l2 6M5 10h6M2 14.5h12" />,
  text: <path d="M3 3.5h10M8 3.5v9.5M6 13h4" />,
  number: (
    <>
      <circle cx="8" cy="8" r="6" />
      <path d="M7 5.5l1.2-1v7" />
    </>
  ),
  mosaic: <path d="M2.5 2.5h11v11h-11zM6.2 2.5v11M9.8 2.5v11M2.5 6.2h11M2.5 9.8h11" />,
  blur: (
    <>
      <circle cx="8" cy="8" r="5.5" strokeDasharray="2 1.6" />
      <circle cx="8" cy="8" r="2.5" />
    </>
  ),
  eraser: <path d="M6 13.5h7.5M2.8 9.7l6-6a1.4 1.4 0 012 0l2.5 2.5a1.4 1.4 0 010 2l-5 5H6z" />,
  pin: <path d="M6 1.5h4M7 1.5v5L4.5 9h7L9 6.5v-5M8 9v5.5" />,
  unpin: <path d="M6 1.5h4M7 1.5v5L4.5 9h7L9 6.5v-5M8 9v5.5M2 2l12 12" />,
  ocr: <path d="M2 5V2.5h2.5M11.5 2.5H14V5M14 11v2.5h-2.5M4.5 13.5H2V11M5 6h6M5 8.5h6M5 11h3.5" />,
};

export type CaptureIconName = keyof typeof PATHS;

export function CaptureIcon({ name, size = 14 }: { name: string; size?: number }) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 16 16"
      fill="none"
      stroke="currentColor"
      strokeWidth="1.5"
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
    >
      {PATHS[name]}
    </svg>
  );
}
