// The main window: the snippet library in resizable panels side by side (the
// group tree, the group settings, the snippet list, the editor, the welcome
// page, as the stored layout shows them) above the status bar. It holds the
// page-wide library state and snippet list for every panel, the hotkey and
// automatic-sync listeners, the notice of a salvaged store, and the theme.

import { useEffect, useMemo, type ReactNode } from "react";
import { LocaleProvider } from "@douyinfe/semi-ui";
import { Group as PanelGroup, Panel, Separator, useDefaultLayout } from "react-resizable-panels";
import StatusBar from "../../components/StatusBar";
import { usePersistedState } from "../../hooks/usePersistedState";
import { useTheme } from "../../hooks/useTheme";
import { getDefaultLang } from "../../utils/lang";
import GroupPanel from "../Group";
import GroupEdit from "../GroupEdit";
import { useGroupEditLoader } from "../GroupEdit/useGroupEdit";
import SnippetPanel from "../Snippet";
import { SnippetListProvider } from "../Snippet/useSnippet";
import Welcome from "../Welcome";
import "./home.css";
import { LAYOUT_HEIGHT } from "./layoutHeight";
import SnippetEdit from "../SnippetEdit";
import { uiLocale } from "./uiLocale";
import { useAutoSync } from "./useAutoSync";
import { LibraryProvider } from "./useGroup";
import { useHotkeyEvents } from "./useHotkeyEvents";
import { useLayout, type Layout } from "./useLayout";
import { useStoreNotice } from "./useStoreNotice";

interface PanelSpec {
  id: string;
  flag: keyof Layout;
  defaultSize: string;
  minSize: string;
  render: () => ReactNode;
}

const PANELS: PanelSpec[] = [
  { id: "group", flag: "group", defaultSize: "20%", minSize: "15%", render: () => <GroupPanel /> },
  { id: "group-editor", flag: "groupEditor", defaultSize: "80%", minSize: "30%", render: () => <GroupEdit /> },
  { id: "snippet", flag: "snippet", defaultSize: "20%", minSize: "15%", render: () => <SnippetPanel /> },
  { id: "snippet-editor", flag: "snippetEditor", defaultSize: "60%", minSize: "30%", render: () => <SnippetEdit /> },
  { id: "welcome", flag: "welcome", defaultSize: "80%", minSize: "30%", render: () => <Welcome /> },
];

// Files dropped on the window must not make the web view open them.
function useBlockFileDrops(): void {
  useEffect(() => {
    const block = (event: DragEvent) => event.preventDefault();
    window.addEventListener("dragover", block);
    window.addEventListener("drop", block);
    return () => {
      window.removeEventListener("dragover", block);
      window.removeEventListener("drop", block);
    };
  }, []);
}

function Panels() {
  const { layout } = useLayout();
  const shown = PANELS.filter((p) => layout[p.flag]);
  const ids = shown.map((p) => p.id);
  const idsText = ids.join(",");
  const panelIds = useMemo(() => idsText.split(","), [idsText]);
  // Each set of shown panels keeps its own sizes under "home".
  const { defaultLayout, onLayoutChanged } = useDefaultLayout({ id: "home", panelIds, storage: window.localStorage });
  return (
    <PanelGroup
      key={idsText}
      id="home"
      orientation="horizontal"
      defaultLayout={defaultLayout}
      onLayoutChanged={onLayoutChanged}
      style={{ height: LAYOUT_HEIGHT.panels }}
    >
      {shown.map((p, i) => [
        <Panel key={p.id} id={p.id} defaultSize={p.defaultSize} minSize={p.minSize} style={{ overflow: "hidden" }}>
          <div data-panel={p.id} style={{ height: "100%" }}>
            {p.render()}
          </div>
        </Panel>,
        i < shown.length - 1 && (
          <Separator key={`${p.id}-separator`} style={{ width: 1, background: "var(--semi-color-border)" }} />
        ),
      ])}
    </PanelGroup>
  );
}

function Home() {
  const theme = useTheme();
  useHotkeyEvents();
  useAutoSync();
  useBlockFileDrops();
  useGroupEditLoader();
  useStoreNotice();
  return (
    <div style={{ height: "100vh", display: "flex", flexDirection: "column", overflow: "hidden" }} data-route="/">
      <Panels />
      <StatusBar theme={theme} />
    </div>
  );
}

export default function HomePage() {
  const [language] = usePersistedState<string>("mirabelquill-language", getDefaultLang());
  return (
    <LocaleProvider locale={uiLocale(language)}>
      <LibraryProvider>
        <SnippetListProvider>
          <Home />
        </SnippetListProvider>
      </LibraryProvider>
    </LocaleProvider>
  );
}
