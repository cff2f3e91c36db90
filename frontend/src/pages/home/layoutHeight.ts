// Heights in the main window, from the viewport: the status bar is 24 px and
// each scrolling area leaves room for the headers above it.

export const STATUS_BAR_HEIGHT = 24;

export const LAYOUT_HEIGHT = {
  panels: `calc(100vh - ${STATUS_BAR_HEIGHT}px)`,
  groupTree: "calc(100vh - 76px)",
  groupEdit: "calc(100vh - 94px)",
  snippetList: "calc(100vh - 132px)",
  runResult: "calc(100vh - 114px)",
  contentEditor: "calc(100vh - 196px)",
} as const;
