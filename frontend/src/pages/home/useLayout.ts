// Which panels of the main window are shown, stored under "mq-layout", and
// the named layouts the panels switch between. The layouts that leave the
// editor's snippet (the library, the search, the welcome page) also empty
// the current snippet and file, so the editor never shows a snippet that is
// not in the list beside it.

import { useCallback } from "react";
import { usePersistedSetter, usePersistedState } from "../../hooks/usePersistedState";
import { KEY_CURRENT_FILE, KEY_CURRENT_SNIPPET, KEY_LAYOUT, type CurrentFile, type CurrentSnippet } from "./keys";

export interface Layout {
  group: boolean;
  groupEditor: boolean;
  snippet: boolean;
  snippetEditor: boolean;
  welcome: boolean;
}

export const DEFAULT_LAYOUT: Layout = { group: true, groupEditor: false, snippet: false, snippetEditor: false, welcome: true };
const LIBRARY_LAYOUT: Layout = { group: true, groupEditor: false, snippet: true, snippetEditor: true, welcome: false };
const GROUP_SETTINGS_LAYOUT: Layout = { group: true, groupEditor: true, snippet: false, snippetEditor: false, welcome: false };

export function useLayout() {
  const [layout, setLayout] = usePersistedState<Layout>(KEY_LAYOUT, DEFAULT_LAYOUT);
  // Only emptied here: holding them would draw every user of the layout again
  // on each change of the open snippet or file (each key typed in the editor).
  const setCurrentSnippet = usePersistedSetter<CurrentSnippet>(KEY_CURRENT_SNIPPET);
  const setCurrentFile = usePersistedSetter<CurrentFile>(KEY_CURRENT_FILE);

  const leaveSnippet = useCallback(
    (next: Layout) => {
      setLayout(next);
      setCurrentSnippet({});
      setCurrentFile({});
    },
    [setLayout, setCurrentSnippet, setCurrentFile],
  );

  const backToWelcome = useCallback(() => leaveSnippet(DEFAULT_LAYOUT), [leaveSnippet]);
  const clickGroupItem = useCallback(() => leaveSnippet(LIBRARY_LAYOUT), [leaveSnippet]);
  const enterSearchMode = clickGroupItem;
  const clickGroupSettings = useCallback(() => setLayout(GROUP_SETTINGS_LAYOUT), [setLayout]);
  const closeGroupSettings = useCallback(() => setLayout(LIBRARY_LAYOUT), [setLayout]);
  const toggleGroup = useCallback(() => setLayout((l) => ({ ...l, group: !l.group })), [setLayout]);
  const toggleSnippet = useCallback(() => setLayout((l) => ({ ...l, snippet: !l.snippet })), [setLayout]);

  return {
    layout: { ...DEFAULT_LAYOUT, ...layout },
    backToWelcome,
    clickGroupItem,
    enterSearchMode,
    clickGroupSettings,
    closeGroupSettings,
    toggleGroup,
    toggleSnippet,
  };
}
