// The fake back end's commands for the small windows: the search window's
// actions (the search itself is the fake library's, fake-library.mjs), the
// fill-in requests and their answers, and the toast's state. They answer as the program's commands do, errors included
// ("File not found: ", "No pending FillIn found for: ").

// The engine's marker pattern (the front end's src/utils/markers.ts has the
// writers and reader; the fake only needs positions and attributes).
const MARKER = /%(filltext|fillarea|fillnote|fillcheck|fillmenu|date|clavier|cv|c|s:)(?:&[^%]+)?%/gu;
const KIND = {
  filltext: "text",
  fillarea: "area",
  fillnote: "note",
  fillcheck: "check",
  fillmenu: "menu",
  date: "date",
  clavier: "clavier",
  cv: "clipboard",
  c: "cursor",
  "s:": "snippet",
};
const FORM_KINDS = new Set(["text", "area", "note", "check", "menu", "date"]);

/** The variables of a content as the engine sends them: all 20 members, positions in code points. */
export function parseVariables(content) {
  const variables = [];
  for (const match of content.matchAll(MARKER)) {
    const before = Array.from(content.slice(0, match.index));
    const start = before.length;
    const end = start + Array.from(match[0]).length;
    const lineStart = before.lastIndexOf("\n") + 1;
    const row = before.filter((c) => c === "\n").length;
    const first = {};
    const opts = [];
    const modifiers = [];
    for (const piece of match[0].slice(1, -1).split("&").slice(1)) {
      const eq = piece.indexOf("=");
      if (eq === -1) continue;
      const [name, value] = [piece.slice(0, eq), piece.slice(eq + 1)];
      if (name === "opt") opts.push(value);
      if (name === "modifier") modifiers.push(value);
      if (!(name in first)) first[name] = value;
    }
    const number = (text, pattern = /^\+?\d+$/) => (text !== undefined && pattern.test(text) ? Number(text) : null);
    const varType = KIND[match[1]];
    variables.push({
      varType,
      raw: match[0],
      start,
      end,
      row,
      colStart: start - lineStart,
      colEnd: end - lineStart,
      name: first.name ?? `var_${start}`,
      default: first.default ?? null,
      width: number(first.width),
      rows: number(first.rows),
      isCheck: "isCheck" in first ? first.isCheck === "1" : null,
      options: varType === "menu" && opts.length ? opts : null,
      info: first.info ?? null,
      format: first.format ?? null,
      lang: first.lang ?? null,
      calc: number(first.calc, /^[+-]?\d+$/),
      key: first.key ?? null,
      modifiers: varType === "clavier" && modifiers.length ? modifiers : null,
      value: null,
    });
  }
  return variables;
}

/**
 * Puts snippets into the fake library (`records`, under the root group; keys
 * "snippet_id_…" and "file_id_…", as the fake library reads them):
 * [{key, description, files: [{key, filename, content, env, abbr, valid?}]}].
 * A file's `valid` 0 is deleted; a file given by its key alone does not exist.
 */
export function seedSnippets(records, rootKey, snippets) {
  for (const s of snippets) {
    for (const f of s.files) if (f.filename !== undefined) records.set(f.key, { valid: 1, superKey: s.key, ...f });
    records.set(s.key, {
      superKey: rootKey,
      createdat: "2024-01-01T00:00:00Z",
      updatedat: "2024-01-01T00:00:00Z",
      public: false,
      flag: 0,
      ...s,
      files: s.files.map((f) => f.key),
    });
    records.get(rootKey).children.push(s.key);
  }
}

/** What the small windows' commands record: the search window's calls, fill-in requests, the toast. */
export function smallWindowState() {
  return {
    searchHeights: [],
    searchRuns: [],
    fillinPending: new Map(),
    fillinAnswers: [],
    nextFillIn: 1,
    toast: null,
  };
}

/** The commands over the fake library (`state.records`) and `state.small`. */
export function smallWindowCommands(state) {
  const s = state.small;
  const isFile = (record) => typeof record?.content === "string";
  const liveFile = (key) => {
    const file = state.records.get(key);
    return isFile(file) && file.valid !== 0 ? structuredClone(file) : null;
  };

  /** Opens a fill-in form as the back end does: a pending request and its event to "fillin". */
  const openFillIn = (emit, content, env, copyOnly) => {
    const requestId = `fake-request-${s.nextFillIn++}`;
    s.fillinPending.set(requestId, { content, env, copyOnly });
    const request = { requestId, content, env, variables: parseVariables(content) };
    emit(copyOnly ? "fillin-request-copy-only" : "fillin-request", request, "fillin");
    return request;
  };

  const run = (cmd, copyOnly) => ({ fileKey }, ctx) => {
    const file = liveFile(fileKey);
    if (!file) throw `File not found: ${fileKey}`;
    s.searchRuns.push({ cmd, fileKey });
    if (parseVariables(file.content).some((v) => FORM_KINDS.has(v.varType))) {
      openFillIn(ctx.emit, file.content, file.env, copyOnly);
    }
    return null;
  };

  const answer = (cmd) => ({ requestId, variables }) => {
    if (!s.fillinPending.has(requestId)) throw `No pending FillIn found for: ${requestId}`;
    s.fillinPending.delete(requestId);
    s.fillinAnswers.push({ cmd, requestId, variables });
    return null;
  };

  const toast = (status) => () => {
    if (s.toast) s.toast.status = status;
    return null;
  };

  return {
    openFillIn,
    table: {
      set_search_window_height: ({ resultCount }) => {
        s.searchHeights.push(resultCount);
        return null;
      },
      run_and_toggle_search_window: run("run_and_toggle_search_window", false),
      run_copy_only: run("run_copy_only", true),
      toggle_search_window: () => {
        s.searchRuns.push({ cmd: "toggle_search_window" });
        return null;
      },
      submit_fillin: answer("submit_fillin"),
      submit_fillin_copy_only: answer("submit_fillin_copy_only"),
      cancel_fillin: ({ requestId }) => {
        s.fillinPending.delete(requestId);
        s.fillinAnswers.push({ cmd: "cancel_fillin", requestId });
        return null;
      },
      show_toast: ({ action }) => {
        s.toast = { status: "loading", action };
        return null;
      },
      finish_toast: toast("success"),
      close_toast: toast("error"),
      get_toast_state: () => (s.toast ? { ...s.toast } : null),
    },
  };
}
