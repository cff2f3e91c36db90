// The fake back end's clipboard history: an in-memory list with the back
// end's rules. Newest first (by createTime, the later insert first among
// equal times); duplicates found by value; an unknown id changes nothing and
// succeeds; inserting never checks for duplicates. The shell's clipboard
// writes and the clipboard window's commands are recorded.

/** `count` text items, newest first, "item 1" the newest. */
export function sampleClipboardItems(count, start = Date.parse("2026-12-01T10:00:00.000Z")) {
  return Array.from({ length: count }, (_, i) => ({
    id: `clip_${String(i + 1).padStart(5, "0")}`,
    type: "text",
    value: `item ${i + 1}`,
    search: `item ${i + 1}`,
    group: "text",
    favorite: false,
    createTime: new Date(start - i * 1000).toISOString(),
    hash: `storehash${i + 1}`,
  }));
}

export function clipboardState(options = {}) {
  const items = options.clipboardItems ?? sampleClipboardItems(options.clipboardCount ?? 0);
  return {
    /** Newest first. */
    items: structuredClone(items),
    /** Every write to the system clipboard: {format, ...arguments}. */
    writes: [],
    /** hide_clipboard_window, run_and_toggle_clipboard_window, create_pin_window calls, in order. */
    windowCalls: [],
    alwaysOnTop: true,
    insertSeq: 0,
  };
}

export function clipboardCommands(state) {
  const history = state.history;
  const sort = () =>
    history.items.sort((a, b) => (a.createTime < b.createTime ? 1 : a.createTime > b.createTime ? -1 : (b._seq ?? 0) - (a._seq ?? 0)));
  const plain = (item) => {
    const { _seq, ...rest } = item;
    return structuredClone(rest);
  };
  const filtered = ({ group = null, favoritesOnly = false, query } = {}) =>
    history.items.filter(
      (item) =>
        (group === null || group === undefined || item.group === group) &&
        (!favoritesOnly || item.favorite) &&
        (!query || `${item.search} ${item.value}`.toLowerCase().includes(String(query).toLowerCase())),
    );
  // What a later read of the clipboard finds after a write.
  const write = (format) => (args) => {
    history.writes.push({ format, ...args });
    if (format === "text") state.clipboard = { text: args.text };
    else if (format === "html") state.clipboard = { html: args.html, text: args.text };
    else if (format === "rtf") state.clipboard = { rtf: args.rtf, text: args.text };
    else state.clipboard = {};
    return null;
  };
  const windowCall = (command) => (args) => {
    history.windowCalls.push({ command, ...(args ?? {}) });
    return null;
  };
  return {
    get_clipboard_history: ({ limit, offset = 0, group = null, favoritesOnly = false }) =>
      filtered({ group, favoritesOnly }).slice(offset, offset + limit).map(plain),
    search_clipboard_history: ({ query, limit, offset = 0 }) =>
      filtered({ query }).slice(offset, offset + limit).map(plain),
    get_clipboard_count: (filter) => filtered(filter ?? {}).length,
    insert_clipboard_item: ({ item }) => {
      history.items.push({ ...structuredClone(item), _seq: ++history.insertSeq });
      sort();
      return null;
    },
    update_clipboard_item: ({ id, favorite, note, updateTime, value, search }) => {
      const item = history.items.find((i) => i.id === id);
      if (!item) return null;
      if (favorite !== undefined) item.favorite = favorite;
      if (note !== undefined) item.note = note;
      if (value !== undefined) item.value = value;
      if (search !== undefined) item.search = search;
      if (updateTime) {
        item.createTime = new Date().toISOString();
        item._seq = ++history.insertSeq;
      }
      sort();
      return null;
    },
    delete_clipboard_item: ({ id }) => {
      history.items = history.items.filter((i) => i.id !== id);
      return null;
    },
    clear_clipboard_history: () => {
      history.items = [];
      return null;
    },
    find_duplicate_clipboard: ({ value }) => {
      const found = history.items.find((i) => i.value === value);
      return found ? plain(found) : null;
    },
    hide_clipboard_window: windowCall("hide_clipboard_window"),
    run_and_toggle_clipboard_window: windowCall("run_and_toggle_clipboard_window"),
    "plugin:clipboard-x|write_text": write("text"),
    "plugin:clipboard-x|write_html": write("html"),
    "plugin:clipboard-x|write_rtf": write("rtf"),
    "plugin:clipboard-x|write_image": write("image"),
    "plugin:clipboard-x|write_files": write("files"),
    "plugin:window|is_always_on_top": () => history.alwaysOnTop,
    "plugin:window|set_always_on_top": ({ value }) => {
      history.alwaysOnTop = value;
      return null;
    },
  };
}
