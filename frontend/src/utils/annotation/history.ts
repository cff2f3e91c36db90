// Undo history of an AnnotationState: every committed change appends a
// snapshot of the whole list after the one shown, dropping any redo branch.
// Pure: each operation returns a new state and leaves its input alone.

import type { Annotation, AnnotationState } from "./model";

type History = Pick<AnnotationState, "annotations" | "selectedId" | "history" | "historyIndex">;

/** Commits `annotations` as one history step; the selection is cleared unless `keepSelection`. */
export function commitAnnotations<S extends History>(state: S, annotations: Annotation[], keepSelection = false): S {
  return {
    ...state,
    annotations,
    selectedId: keepSelection ? state.selectedId : null,
    history: [...state.history.slice(0, state.historyIndex + 1), annotations],
    historyIndex: state.historyIndex + 1,
  };
}

export const addAnnotation = <S extends History>(state: S, annotation: Annotation): S =>
  commitAnnotations(state, [...state.annotations, annotation]);

export const updateAnnotation = <S extends History>(
  state: S,
  id: string,
  changes: Partial<Annotation>,
  keepSelection = false,
): S =>
  commitAnnotations(
    state,
    state.annotations.map((a) => (a.id === id ? ({ ...a, ...changes } as Annotation) : a)),
    keepSelection,
  );

export const deleteAnnotation = <S extends History>(state: S, id: string): S =>
  commitAnnotations(
    state,
    state.annotations.filter((a) => a.id !== id),
  );

/** An empty snapshot appended, so clearing can be undone. */
export const clearAnnotations = <S extends History>(state: S): S => commitAnnotations(state, []);

export const canUndo = (state: History) => state.historyIndex > 0;
export const canRedo = (state: History) => state.historyIndex < state.history.length - 1;

function showSnapshot<S extends History>(state: S, index: number): S {
  return { ...state, historyIndex: index, annotations: state.history[index], selectedId: null };
}

export const undo = <S extends History>(state: S): S => (canUndo(state) ? showSnapshot(state, state.historyIndex - 1) : state);
export const redo = <S extends History>(state: S): S => (canRedo(state) ? showSnapshot(state, state.historyIndex + 1) : state);

/** One empty snapshot, as a fresh region or editor starts. */
export const resetHistory = <S extends History>(state: S): S => ({
  ...state,
  annotations: [],
  selectedId: null,
  history: [[]],
  historyIndex: 0,
});

/**
 * The editor's next badge number after undo or redo: one more than the
 * largest badge shown (1 with none). The capture page keeps its counter
 * through undo instead and resets it only on clear all.
 */
export function nextBadgeNumber(annotations: readonly Annotation[]): number {
  let max = 0;
  for (const a of annotations) if (a.type === "number") max = Math.max(max, a.number);
  return max + 1;
}
