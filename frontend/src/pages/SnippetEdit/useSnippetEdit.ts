// The snippet editor's state: the open snippet ("currSnippet"), its files in
// the order of its file keys, the current file ("currFile", always the same
// record as its entry in the files) and the writes of every change.
//
// "currFile" follows the current entry: at once for a switch or a change of
// name, abbreviation or environment, and once typing pauses for the content,
// since storing the whole record and telling every window of it is too much
// for each key.
//
// Field writes go through a FileWriter (one debounce per field and file, one
// chain per file); what a write stored replaces the file's entry, with any
// value typed since laid over it, so switching files never shows an older
// text. A failed write is told with the back end's text, its field marked
// unsaved and its value kept for the file's next write.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Modal, Toast } from "@douyinfe/semi-ui";
import { useTranslation } from "react-i18next";
import { useBus } from "../../bus";
import { usePersistedState } from "../../hooks/usePersistedState";
import { CreateFile, DeleteFileFromSnippet, GetFile, GetFilesBySnippet, UpdateFile } from "../../services/libraryService";
import { UpdateSnippetDescription } from "../../services/snippetService";
import type { File, Snippet } from "../../types/records";
import { KEY_CURRENT_FILE, KEY_CURRENT_SNIPPET, type CurrentFile, type CurrentSnippet } from "../home/keys";
import { matcher, send, type GetSnippetPayload } from "../home/messages";
import { extractTextFromHtml } from "./extractTextFromHtml";
import { FIELD_DEBOUNCE_MS, FileWriter, type FileField } from "./fileWrites";

const sameButContent = (a: File, b: File) =>
  a.key === b.key && a.filename === b.filename && a.abbr === b.abbr && a.env === b.env && a.superKey === b.superKey;

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

export function useSnippetEdit() {
  const { t } = useTranslation();
  const [snippet, setSnippet] = usePersistedState<CurrentSnippet>(KEY_CURRENT_SNIPPET, {});
  const [, setCurrentFile] = usePersistedState<CurrentFile>(KEY_CURRENT_FILE, {});
  const [files, setFiles] = useState<File[]>([]);
  const [index, setIndex] = useState(0);
  const [unsaved, setUnsaved] = useState<ReadonlyMap<string, ReadonlySet<FileField>>>(new Map());
  const [description, setDescription] = useState(snippet.description ?? "");

  /** Rich content replaced by its plain text, kept while the file stays open. */
  const heldHtml = useRef(new Map<string, string>());
  /** The entry last stored as "currFile". */
  const storedCurrent = useRef<File | undefined>(undefined);
  const live = useRef({ snippet, files, index, t });
  live.current = { snippet, files, index, t };

  /** Replaces the entry of `key`. */
  const putFile = useCallback((key: string, update: (file: File) => File) => {
    setFiles((list) => list.map((f) => (f.key === key ? update(f) : f)));
  }, []);

  const markUnsaved = useCallback((key: string, fields: FileField[], on: boolean) => {
    setUnsaved((map) => {
      const set = new Set(map.get(key));
      for (const f of fields) {
        if (on) set.add(f);
        else set.delete(f);
      }
      const next = new Map(map);
      if (set.size) next.set(key, set);
      else next.delete(key);
      return next;
    });
  }, []);

  // The writer's own events lay the values still pending over what it wrote.
  const writerRef = useRef<FileWriter | null>(null);
  const writer = useMemo(
    () =>
      new FileWriter(
        { getFile: GetFile, updateFile: UpdateFile },
        {
          written(key, file, fields) {
            putFile(key, () => ({ ...file, ...writerRef.current!.pendingValues(key) }) as File);
            markUnsaved(key, fields, false);
            if (fields.some((f) => f !== "content")) send("updateSnippetFile", { snippetKey: file.superKey, file });
          },
          failed(key, fields, error) {
            console.error("[SnippetEdit] Saving the file failed:", error);
            Toast.error(`${live.current.t("保存失败")}: ${errorText(error)}`);
            markUnsaved(key, fields, true);
          },
          gone(key, fields) {
            Toast.error(live.current.t("editor.fileGone"));
            markUnsaved(key, fields, true);
          },
        },
      ),
    [putFile, markUnsaved],
  );
  writerRef.current = writer;
  useEffect(() => () => void writer.flushAll(), [writer]);

  // Opening: the newest request wins; an overtaken fetch is dropped.
  const opening = useRef(0);
  const open = useCallback(
    async (payload: GetSnippetPayload) => {
      const target = payload.snippet;
      if (!target?.key) return;
      const ticket = ++opening.current;
      const copy = structuredClone(target) as Snippet;
      setSnippet(copy);
      setDescription(copy.description ?? "");
      heldHtml.current.clear();
      const keys = copy.files ?? [];
      if (keys.length === 0) {
        setFiles([]);
        setIndex(0);
        storedCurrent.current = undefined;
        setCurrentFile({});
        return;
      }
      let fetched: File[];
      try {
        fetched = await GetFilesBySnippet(keys);
      } catch (error) {
        console.error("[SnippetEdit] Loading the files failed:", error);
        Toast.error(errorText(error));
        return;
      }
      if (ticket !== opening.current) return;
      const byKey = new Map(fetched.map((f) => [f.key, f]));
      const ordered = keys.flatMap((k) => {
        const f = byKey.get(k);
        return f ? [{ ...f, ...writer.pendingValues(k) } as File] : [];
      });
      const at = Math.max(0, payload.fileKey ? ordered.findIndex((f) => f.key === payload.fileKey) : 0);
      setFiles(ordered);
      setIndex(ordered.length ? at : 0);
      if (!ordered.length) {
        storedCurrent.current = undefined;
        setCurrentFile({});
      }
    },
    [setSnippet, setCurrentFile, writer],
  );
  useBus(matcher("getSnippet"), (m) => void open(m.payload as GetSnippetPayload), [open]);

  const select = useCallback(
    (at: number) => {
      const file = live.current.files[at];
      if (!file) return;
      heldHtml.current.clear();
      setIndex(at);
    },
    [],
  );

  // ---- field changes -------------------------------------------------------

  const changeField = useCallback(
    <F extends "filename" | "abbr">(field: F, value: File[F]) => {
      const key = (live.current.files[live.current.index] ?? {}).key;
      if (!key) return;
      putFile(key, (f) => ({ ...f, [field]: value }));
      writer.change(key, field, value);
    },
    [putFile, writer],
  );

  const changeContent = useCallback(
    (fileKey: string, content: string) => {
      putFile(fileKey, (f) => ({ ...f, content }));
      writer.change(fileKey, "content", content);
    },
    [putFile, writer],
  );

  const changeEnv = useCallback(
    (env: string) => {
      const file = live.current.files[live.current.index];
      if (!file?.key || env === file.env) return;
      const key = file.key;
      const apply = (changes: Partial<File>) => {
        putFile(key, (f) => ({ ...f, ...changes }));
        void writer.writeNow(key, changes);
      };
      if (file.env === "rich" && env !== "rich" && (file.content ?? "") !== "") {
        Modal.confirm({
          title: live.current.t("提示"),
          content: live.current.t("editor.richToPlainConfirm"),
          okText: live.current.t("确认"),
          cancelText: live.current.t("取消"),
          onOk: () => {
            heldHtml.current.set(key, file.content);
            apply({ content: extractTextFromHtml(file.content), env });
          },
        });
        return;
      }
      const held = env === "rich" ? heldHtml.current.get(key) : undefined;
      if (held !== undefined) {
        heldHtml.current.delete(key);
        apply({ content: held, env });
      } else {
        apply({ env });
      }
    },
    [putFile, writer],
  );

  /** Focus left a field: what was typed there is written now, to the file it was typed for. */
  const flushCurrent = useCallback(() => {
    const key = live.current.files[live.current.index]?.key;
    if (key) void writer.flush(key);
  }, [writer]);

  /** Writes the current file's failed fields again. */
  const retry = useCallback(() => {
    const key = live.current.files[live.current.index]?.key;
    if (key) void writer.retry(key);
  }, [writer]);

  // ---- description -----------------------------------------------------------

  const descriptionTimer = useRef<{ timer: ReturnType<typeof setTimeout>; run: () => void } | null>(null);
  const flushDescription = useCallback(() => {
    const pending = descriptionTimer.current;
    if (!pending) return;
    clearTimeout(pending.timer);
    descriptionTimer.current = null;
    pending.run();
  }, []);
  useEffect(() => () => flushDescription(), [flushDescription]);

  const changeDescription = useCallback(
    (text: string) => {
      setDescription(text);
      const target = live.current.snippet;
      if (!target.key) return;
      if (descriptionTimer.current) clearTimeout(descriptionTimer.current.timer);
      const run = () => {
        const updated = { ...target, description: text } as Snippet;
        setSnippet((s) => (s.key === target.key ? { ...s, description: text } : s));
        send("updateSnippetDescription", { snippet: updated });
        UpdateSnippetDescription(target.key!, text).catch((error) => {
          console.error("[SnippetEdit] Saving the description failed:", error);
          Toast.error(`${live.current.t("保存失败")}: ${errorText(error)}`);
        });
      };
      descriptionTimer.current = { timer: setTimeout(flushDescription, FIELD_DEBOUNCE_MS), run };
    },
    [setSnippet, flushDescription],
  );

  // ---- files ---------------------------------------------------------------

  const appendFile = useCallback(
    (created: File) => {
      const list = [...live.current.files, created];
      setFiles(list);
      setIndex(list.length - 1);
      setSnippet((s) => ({ ...s, files: [...(s.files ?? []), created.key] }));
      send("getSnippetList");
    },
    [setSnippet],
  );

  const addFile = useCallback(async () => {
    const key = live.current.snippet.key;
    if (!key) return;
    try {
      appendFile(await CreateFile(key, { filename: "", content: "", env: "plain", abbr: "" }));
    } catch (error) {
      Toast.error(errorText(error));
    }
  }, [appendFile]);

  const copyFile = useCallback(
    async (at: number) => {
      const key = live.current.snippet.key;
      const source = live.current.files[at];
      if (!key || !source) return;
      try {
        const created = await CreateFile(key, {
          filename: source.filename ? `${source.filename} (copy)` : "",
          content: source.content,
          env: source.env,
          abbr: "",
        });
        appendFile(created);
        Toast.success(live.current.t("copySuccess"));
      } catch (error) {
        Toast.error(errorText(error));
      }
    },
    [appendFile],
  );

  const removeFile = useCallback(
    async (at: number) => {
      const { snippet: s, files: list } = live.current;
      const file = list[at];
      if (!s.key || !file) return;
      if (list.length === 1) {
        send("deleteSnippet", { snippetId: s.key });
        return;
      }
      try {
        await DeleteFileFromSnippet(s.key, file.key);
      } catch (error) {
        Toast.error(errorText(error));
        return;
      }
      const rest = list.filter((f) => f.key !== file.key);
      const next = Math.min(at, rest.length - 1);
      setFiles(rest);
      setIndex(next);
      setSnippet((sn) => ({ ...sn, files: (sn.files ?? []).filter((k) => k !== file.key) }));
      send("getSnippetList");
    },
    [setSnippet],
  );

  /** Asks, by the number of files, then removes the file (the snippet with its last file). */
  const confirmRemoveFile = useCallback(
    (at: number) => {
      const last = live.current.files.length === 1;
      Modal.confirm({
        title: live.current.t("提示"),
        content: live.current.t(last ? "confirmDeleteLastFile" : "confirmDeleteFile"),
        okText: live.current.t("确认"),
        cancelText: live.current.t("取消"),
        onOk: () => removeFile(at),
      });
    },
    [removeFile],
  );

  const current = files[index] as File | undefined;
  useEffect(() => {
    if (!current || current === storedCurrent.current) return;
    const store = () => {
      storedCurrent.current = current;
      setCurrentFile(current);
    };
    if (!storedCurrent.current || !sameButContent(storedCurrent.current, current)) {
      store();
      return;
    }
    const timer = setTimeout(store, FIELD_DEBOUNCE_MS);
    return () => clearTimeout(timer);
  }, [current, setCurrentFile]);
  useEffect(
    () => () => {
      const last = live.current.files[live.current.index];
      if (last && last !== storedCurrent.current) setCurrentFile(last);
    },
    [setCurrentFile],
  );

  return {
    snippet,
    files,
    index,
    current,
    description,
    unsaved: (current && unsaved.get(current.key)) || new Set<FileField>(),
    select,
    changeFilename: (v: string) => changeField("filename", v),
    changeAbbr: (v: string) => changeField("abbr", v),
    changeEnv,
    changeContent,
    changeDescription,
    retry,
    flushCurrent,
    addFile,
    copyFile,
    confirmRemoveFile,
  };
}
