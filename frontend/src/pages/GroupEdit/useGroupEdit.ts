// The group settings' state: the form over the current group ("currGroup")
// and its writes. Every field is written by its own command 388 ms after its
// last change (the sync switch at once); a write goes to the group the value
// was typed for, even when another group has been opened since. A failed
// write is told in a toast and its field keeps the typed value, marked
// unsaved, until a write of it succeeds.
//
// useGroupEditLoader answers "groupEdit"/"getGroup" for the page: the panel
// opens after the message, so the page, not the panel, loads the group.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Toast } from "@douyinfe/semi-ui";
import { useBus } from "../../bus";
import { convertFileSrc } from "../../bridge/shell";
import { usePersistedState } from "../../hooks/usePersistedState";
import { GetAppList } from "../../services/appService";
import { DbGet } from "../../services/dataService";
import {
  UpdateGroupDescription,
  UpdateGroupExpandIn,
  UpdateGroupPrefix,
  UpdateGroupSyncEnabled,
  UpdateGroupTitle,
} from "../../services/libraryService";
import type { ExpandIn } from "../../types/records";
import { KEY_CURRENT_GROUP, type CurrentGroup } from "../home/keys";
import { matcher, send, type GroupRef } from "../home/messages";
import { toAppOptions, type AppOption } from "./appEntries";

export const FIELD_DEBOUNCE_MS = 388;

export type TextField = "title" | "description" | "prefix";
export type Field = TextField | "expandIn" | "syncEnabled";

export interface GroupForm {
  title: string;
  description: string;
  prefix: string;
  expandIn: ExpandIn;
  syncEnabled: boolean;
}

const EMPTY_FORM: GroupForm = { title: "", description: "", prefix: "", expandIn: { type: "*", value: [] }, syncEnabled: true };

function formOf(group: CurrentGroup): GroupForm {
  return {
    title: (group.title ?? "").trim(),
    description: (group.description ?? "").trim(),
    prefix: (group.prefix ?? "").trim(),
    expandIn: { type: group.expandIn?.type || "*", value: group.expandIn?.value ?? [] },
    syncEnabled: group.syncEnabled !== false,
  };
}

export function useGroupEditLoader(): void {
  const [, setCurrentGroup] = usePersistedState<CurrentGroup>(KEY_CURRENT_GROUP, {});
  useBus(
    matcher("getGroup"),
    (message) => {
      const { group } = message.payload as { group: GroupRef };
      DbGet(group.key ?? "")
        .then((text) => {
          const stored = text ? (JSON.parse(text) as CurrentGroup) : {};
          setCurrentGroup({ ...stored, paths: group.paths });
        })
        .catch((error) => console.error("[GroupEdit] Loading the group failed:", error));
    },
    [setCurrentGroup],
  );
}

/** The group a write is for: the key and tree position when it was typed. */
interface Target {
  key: string;
  paths?: string[];
}

export function useGroupEdit() {
  const [currentGroup, setCurrentGroup] = usePersistedState<CurrentGroup>(KEY_CURRENT_GROUP, {});
  const [form, setForm] = useState<GroupForm>(() => (currentGroup.key ? formOf(currentGroup) : EMPTY_FORM));
  const [unsaved, setUnsaved] = useState<ReadonlySet<Field>>(new Set());
  const [apps, setApps] = useState<AppOption[]>([]);
  const [appsLoading, setAppsLoading] = useState(false);

  // Fields typed since their last successful write: a reload leaves them alone.
  const dirty = useRef(new Map<Field, number>());
  const shownKey = useRef(currentGroup.key);
  const live = useRef(currentGroup);
  live.current = currentGroup;

  useEffect(() => {
    const stored = formOf(currentGroup);
    if (shownKey.current !== currentGroup.key) {
      shownKey.current = currentGroup.key;
      dirty.current.clear();
      setUnsaved(new Set());
      setForm(currentGroup.key ? stored : EMPTY_FORM);
      return;
    }
    setForm((f) => {
      const next = { ...f };
      for (const field of Object.keys(stored) as Field[]) {
        if (!dirty.current.has(field)) (next as Record<Field, unknown>)[field] = stored[field];
      }
      return next;
    });
  }, [currentGroup]);

  // Once while the panel is mounted, even when the list comes back empty.
  const appsRequested = useRef(false);
  const loadApps = useCallback(() => {
    if (appsRequested.current) return;
    appsRequested.current = true;
    setAppsLoading(true);
    GetAppList()
      .then((entries) => setApps(toAppOptions(entries ?? [], convertFileSrc)))
      .catch((error) => console.error("[GroupEdit] Loading the applications failed:", error))
      .finally(() => setAppsLoading(false));
  }, []);

  const type = form.expandIn.type;
  useEffect(() => {
    if (type === "@" || type === "-") loadApps();
  }, [type, loadApps]);

  /** Writes `value` of `field` for `target`; keeps the current group in step after a success. */
  const write = useCallback(
    async (field: Field, target: Target, value: unknown, version: number) => {
      try {
        switch (field) {
          case "title":
            await UpdateGroupTitle(target.key, value as string);
            break;
          case "description":
            await UpdateGroupDescription(target.key, value as string);
            break;
          case "prefix":
            await UpdateGroupPrefix(target.key, value as string);
            break;
          case "expandIn":
            await UpdateGroupExpandIn(target.key, value as ExpandIn);
            break;
          case "syncEnabled":
            await UpdateGroupSyncEnabled(target.key, value as boolean);
            break;
        }
      } catch (error) {
        console.error(`[GroupEdit] Saving ${field} failed:`, error);
        Toast.error(String(error));
        if (live.current.key === target.key) setUnsaved((s) => new Set(s).add(field));
        return;
      }
      if (field === "title") {
        send("updateGroupTitleByPaths", { group: { key: target.key, paths: target.paths, title: value as string, label: value as string } });
      }
      if (live.current.key !== target.key) return;
      if (dirty.current.get(field) === version) dirty.current.delete(field);
      setUnsaved((s) => {
        if (!s.has(field)) return s;
        const next = new Set(s);
        next.delete(field);
        return next;
      });
      setCurrentGroup((g) =>
        g.key !== target.key ? g : field === "title" ? { ...g, title: value as string, label: value as string } : { ...g, [field]: value },
      );
    },
    [setCurrentGroup],
  );

  // One pending write per field; a pending write for another group goes out first.
  const pending = useRef(new Map<Field, { target: Target; value: unknown; version: number; timer: ReturnType<typeof setTimeout> }>());
  const flush = useCallback(
    (field: Field) => {
      const p = pending.current.get(field);
      if (!p) return;
      clearTimeout(p.timer);
      pending.current.delete(field);
      void write(field, p.target, p.value, p.version);
    },
    [write],
  );
  useEffect(() => {
    const all = pending.current;
    return () => {
      for (const field of [...all.keys()]) flush(field);
    };
  }, [flush]);

  const versions = useRef(0);
  const change = useCallback(
    (field: Field, shown: unknown, stored: unknown, debounced: boolean) => {
      const group = live.current;
      setForm((f) => ({ ...f, [field]: shown }));
      if (!group.key) return;
      const target = { key: group.key, paths: group.paths };
      const version = ++versions.current;
      dirty.current.set(field, version);
      const before = pending.current.get(field);
      if (before && before.target.key !== target.key) flush(field);
      else if (before) clearTimeout(before.timer);
      if (!debounced) {
        pending.current.delete(field);
        void write(field, target, stored, version);
        return;
      }
      const timer = setTimeout(() => flush(field), FIELD_DEBOUNCE_MS);
      pending.current.set(field, { target, value: stored, version, timer });
    },
    [flush, write],
  );

  const actions = useMemo(
    () => ({
      changeText: (field: TextField, value: string) => change(field, value, value.trim(), true),
      changeType: (next: string) => {
        const expandIn = { type: next, value: live.current.expandIn?.value ?? form.expandIn.value };
        change("expandIn", expandIn, expandIn, true);
      },
      changeApps: (value: string[]) => {
        const expandIn = { type: form.expandIn.type || "*", value };
        change("expandIn", expandIn, expandIn, true);
      },
      changeSync: (enabled: boolean) => change("syncEnabled", enabled, enabled, false),
    }),
    [change, form.expandIn],
  );

  return { currentGroup, form, unsaved, apps, appsLoading, ...actions };
}
