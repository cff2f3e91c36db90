// The snippet library of the fake back end: groups, snippets and files in the
// fake's one key-value map (`state.records`, the root groups under
// "group_root_id_" + the account type), changed by the back end's own rules,
// so that pages and tests see what the program would do. New keys are
// readable and counted ("group_id_fake-3"); times advance one second per write.
//
//   - a new group or snippet goes to the end of its parent's `children`;
//   - `copy_snippet` appends the copy to the same group and answers it;
//   - `move_group` refuses the root, the group itself, a missing target and a
//     descendant, in that order;
//   - `reorder_group_children` stores exactly the list given;
//   - `delete_group` takes the subtree with its snippets and files.

const ROOT_PREFIX = "group_root_id_";
const isGroupKey = (key) => key.startsWith("group_id_") || key.startsWith(ROOT_PREFIX);

/** The library's own part of the fake's state (`state.library`). */
export function createLibraryState(options = {}) {
  return {
    counter: 0,
    clock: Date.parse("2024-05-01T08:00:00.000Z"),
    syncLogs: options.syncLogs ?? [],
    apps: options.apps ?? [],
    keyboard: { access: true, running: true, retries: 0, startOnRetry: 0, ...(options.keyboard ?? {}) },
  };
}

function newGroup(key, superKey, title) {
  return {
    key,
    superKey,
    title,
    isLeaf: false,
    children: [],
    description: "",
    prefix: "",
    expandIn: { type: "*", value: [] },
    expandWhen: "any",
    syncEnabled: true,
  };
}

const clone = (value) => (value === undefined || value === null ? null : structuredClone(value));

/**
 * The library's commands over the fake's state: `records`, `config.accountType`
 * and `library` (createLibraryState).
 */
export function libraryCommands(state) {
  const lib = state.library;
  const nextKey = (prefix) => `${prefix}fake-${++lib.counter}`;
  const now = () => new Date((lib.clock += 1000)).toISOString();
  const get = (key) => state.records.get(key);
  const group = (key) => (isGroupKey(key) ? get(key) : undefined);
  const rootKey = () => ROOT_PREFIX + state.config.accountType;
  const cloudFlag = () => (state.config.accountType === "local" ? 0 : 1);

  const unlink = (parentKey, key) => {
    const parent = group(parentKey);
    if (parent) parent.children = parent.children.filter((k) => k !== key);
  };
  const liveFiles = (snippet) =>
    snippet.files.filter((k) => {
      const file = get(k);
      return file && file.valid === 1;
    });
  const snippetView = (snippet) => ({ ...clone(snippet), files: liveFiles(snippet) });
  const removeSnippet = (key) => {
    const snippet = get(key);
    if (!snippet) return;
    for (const fileKey of snippet.files) state.records.delete(fileKey);
    state.records.delete(key);
  };
  const isDescendant = (candidate, ancestorKey) => {
    for (let g = group(candidate), seen = 0; g && seen < 10000; g = group(g.superKey), seen++) {
      if (g.superKey === ancestorKey) return true;
    }
    return false;
  };
  const addFile = (snippetKey, raw) => {
    const file = {
      key: nextKey("file_id_"),
      superKey: snippetKey,
      filename: raw.filename ?? "",
      content: raw.content ?? "",
      env: raw.env ?? "plain",
      abbr: raw.abbr ?? "",
      valid: 1,
    };
    state.records.set(file.key, file);
    return file;
  };
  const snippetsInTreeOrder = (groupKey, out) => {
    const g = group(groupKey);
    if (!g) return out;
    for (const key of g.children) {
      if (key.startsWith("snippet_id_") && get(key)) out.push({ snippet: get(key), groupName: g.title });
      else if (group(key)) snippetsInTreeOrder(key, out);
    }
    return out;
  };
  const updateGroup = (member) => (args) => {
    const g = group(args.key);
    if (g) g[member] = structuredClone(args[member]);
    return null;
  };

  return {
    get_root_group: () => clone(get(rootKey())),
    get_group: ({ key }) => clone(group(key)),
    get_groups: () => {
      const keys = [...state.records.keys()].filter(isGroupKey).sort();
      const groups = keys.filter((k) => k.startsWith("group_id_"));
      const roots = keys.filter((k) => k.startsWith(ROOT_PREFIX));
      return [...groups, ...roots].map((k) => clone(get(k)));
    },
    create_group: ({ title, superKey }) => {
      const parent = group(superKey);
      if (!parent) throw `Parent group not found: ${superKey}`;
      const g = newGroup(nextKey("group_id_"), superKey, title);
      state.records.set(g.key, g);
      parent.children.push(g.key);
      return clone(g);
    },
    delete_group: ({ key }) => {
      if (key.startsWith(ROOT_PREFIX)) throw "Cannot delete root group";
      const g = group(key);
      if (!g) return null;
      const take = (k) => {
        const node = group(k);
        if (!node) return removeSnippet(k);
        for (const child of node.children) take(child);
        state.records.delete(k);
      };
      unlink(g.superKey, key);
      take(key);
      return null;
    },
    move_group: ({ key, targetGroupKey }) => {
      if (key.startsWith(ROOT_PREFIX)) throw "Cannot move root group";
      if (key === targetGroupKey) throw "Cannot move group to itself";
      const target = group(targetGroupKey);
      if (!target) throw `Target group ${targetGroupKey} not found`;
      if (isDescendant(targetGroupKey, key)) throw "Cannot move group to its descendant";
      const g = group(key);
      if (!g) return null;
      unlink(g.superKey, key);
      target.children.push(key);
      g.superKey = targetGroupKey;
      return null;
    },
    reorder_group_children: ({ groupKey, childrenKeys }) => {
      const g = group(groupKey);
      if (g) g.children = [...childrenKeys];
      return null;
    },
    update_group_title: updateGroup("title"),
    update_group_description: updateGroup("description"),
    update_group_prefix: updateGroup("prefix"),
    update_group_expand_in: updateGroup("expandIn"),
    update_group_expand_when: updateGroup("expandWhen"),
    update_group_sync_enabled: updateGroup("syncEnabled"),
    db_get: ({ key }) => (get(key) ? JSON.stringify(get(key)) : null),

    get_snippet: ({ key }) => (key.startsWith("snippet_id_") && get(key) ? snippetView(get(key)) : null),
    create_snippet: ({ rawSnippet, groupId }) => {
      const g = group(groupId);
      if (!g) throw `Group not found: ${groupId}`;
      const raw = JSON.parse(rawSnippet);
      const at = now();
      const snippet = {
        key: nextKey("snippet_id_"),
        superKey: groupId,
        description: raw.description ?? "",
        files: [],
        createdat: at,
        updatedat: at,
        public: Boolean(raw.public),
        flag: cloudFlag(),
      };
      state.records.set(snippet.key, snippet);
      snippet.files = (raw.files ?? []).map((f) => addFile(snippet.key, f).key);
      g.children.push(snippet.key);
      return snippetView(snippet);
    },
    copy_snippet: ({ key }) => {
      const source = get(key);
      if (!source || !key.startsWith("snippet_id_")) return null;
      const at = now();
      const copy = { ...clone(source), key: nextKey("snippet_id_"), createdat: at, updatedat: at, flag: cloudFlag() };
      delete copy.gid;
      delete copy.rawurl;
      state.records.set(copy.key, copy);
      copy.files = liveFiles(source).map((k) => addFile(copy.key, get(k)).key);
      group(source.superKey)?.children.push(copy.key);
      return snippetView(copy);
    },
    move_snippet: ({ key, targetGroupKey }) => {
      const target = group(targetGroupKey);
      if (!target) throw `Target group not found: ${targetGroupKey}`;
      const snippet = get(key);
      if (!snippet) return null;
      unlink(snippet.superKey, key);
      target.children.push(key);
      snippet.superKey = targetGroupKey;
      snippet.updatedat = now();
      return null;
    },
    delete_snippet: ({ key }) => {
      const snippet = get(key);
      if (!snippet) return null;
      unlink(snippet.superKey, key);
      removeSnippet(key);
      return null;
    },
    update_snippet_description: ({ key, description }) => {
      const snippet = get(key);
      if (snippet) {
        snippet.description = description;
        snippet.updatedat = now();
      }
      return null;
    },
    get_file: ({ key }) => (key.startsWith("file_id_") ? clone(get(key)) : null),
    get_files_by_snippet: ({ fileKeys }) =>
      fileKeys.map((k) => get(k)).filter((f) => f && f.valid === 1).map(clone),
    create_file: ({ snippetKey, file }) => {
      const snippet = get(snippetKey);
      if (!snippet) throw `Snippet not found: ${snippetKey}`;
      const created = addFile(snippetKey, file);
      snippet.files.push(created.key);
      snippet.updatedat = now();
      return clone(created);
    },
    delete_file_from_snippet: ({ snippetKey, fileKey }) => {
      const snippet = get(snippetKey);
      if (!snippet) return null;
      const others = liveFiles(snippet).filter((k) => k !== fileKey);
      if (others.length === 0) {
        unlink(snippet.superKey, snippetKey);
        removeSnippet(snippetKey);
        return null;
      }
      snippet.updatedat = now();
      if (cloudFlag()) {
        // A cloud account keeps the key for the sync and marks the file retired.
        const file = get(fileKey);
        if (file) file.valid = 0;
      } else {
        snippet.files = snippet.files.filter((k) => k !== fileKey);
        state.records.delete(fileKey);
      }
      return null;
    },
    update_file: ({ key, file }) => {
      state.records.set(key, structuredClone(file));
      const snippet = get(file.superKey);
      if (snippet) snippet.updatedat = now();
      return null;
    },
    search_snippets: ({ keyword, filter }) => {
      const scope = filter?.scope ?? ["filename", "description", "abbr", "content", "groupName"];
      const fold = (text) => (filter?.ignoreCase ? String(text).toLowerCase() : String(text));
      const needle = fold(keyword);
      return snippetsInTreeOrder(rootKey(), [])
        .filter(({ snippet, groupName }) => {
          if (!needle) return true;
          const files = liveFiles(snippet).map(get);
          const texts = [
            ...(scope.includes("description") ? [snippet.description] : []),
            ...(scope.includes("groupName") ? [groupName] : []),
            ...files.flatMap((f) => scope.filter((s) => ["filename", "abbr", "content"].includes(s)).map((s) => f[s])),
          ];
          return texts.some((t) => fold(t ?? "").includes(needle));
        })
        .map(({ snippet }) => snippetView(snippet));
    },
    get_app_list: () => clone(lib.apps),
    get_sync_logs: ({ limit }) =>
      [...lib.syncLogs].sort((a, b) => b.timestamp - a.timestamp).slice(0, limit ?? 50).map(clone),
    clear_sync_logs: () => {
      lib.syncLogs = [];
      return null;
    },

    check_accessibility: () => lib.keyboard.access,
    is_keyboard_running: () => lib.keyboard.running,
    retry_keyboard_init: () => {
      const k = lib.keyboard;
      k.retries++;
      if (k.access && k.startOnRetry > 0 && k.retries >= k.startOnRetry) k.running = true;
      return null;
    },
    run_file: ({ fileKey }) => {
      const file = get(fileKey);
      if (!file) throw `File not found: ${fileKey}`;
      return file.content;
    },
  };
}
