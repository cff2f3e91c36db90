// The fill-in form as data: which variables are fields, their first values,
// the sentence they sit in, and the variables the answer sends back.

import type { FillInVariable } from "../../types/records";
import { formatDate } from "../../utils/formatDate";

/** Values by form key: "var_" and the field's name; a menu with a check box also has "…_check". */
export type FormValues = Record<string, string | boolean>;

const INPUT_KINDS = new Set(["text", "area", "note", "check", "menu"]);

/** Text, area, note, check and menu variables get form values. */
export const isInputField = (v: FillInVariable): boolean => INPUT_KINDS.has(v.varType);

export const formKey = (v: FillInVariable): string => `var_${v.name}`;
export const checkKey = (v: FillInVariable): string => `${formKey(v)}_check`;

/** The first values; fields that share a name share the first one's value. */
export function initialValues(variables: readonly FillInVariable[]): FormValues {
  const values: FormValues = {};
  const set = (key: string, value: string | boolean) => {
    if (!Object.hasOwn(values, key)) values[key] = value;
  };
  for (const v of variables) {
    switch (v.varType) {
      case "check":
        set(formKey(v), v.isCheck ?? false);
        break;
      case "menu":
        set(formKey(v), v.default ?? v.options?.[0] ?? "");
        if (v.isCheck !== null && v.isCheck !== undefined) set(checkKey(v), v.isCheck);
        break;
      case "text":
      case "area":
      case "note":
        set(formKey(v), v.default ?? "");
        break;
    }
  }
  return values;
}

export type SentencePiece = { text: string } | { field: FillInVariable; index: number };

/**
 * The content as text pieces and fields in content order. Positions count code
 * points, as the back end counts them; a field overlapping the one before it
 * keeps its place without cutting text.
 */
export function layoutSentence(content: string, variables: readonly FillInVariable[]): SentencePiece[] {
  const chars = Array.from(content);
  const ordered = variables.map((field, index) => ({ field, index })).sort((a, b) => a.field.start - b.field.start);
  const pieces: SentencePiece[] = [];
  let at = 0;
  for (const item of ordered) {
    const start = Math.max(at, Math.min(item.field.start, chars.length));
    if (start > at) pieces.push({ text: chars.slice(at, start).join("") });
    pieces.push(item);
    at = Math.max(start, Math.min(item.field.end, chars.length));
  }
  if (at < chars.length) pieces.push({ text: chars.slice(at).join("") });
  return pieces;
}

/** The date a date field shows and sends. */
export const dateText = (v: FillInVariable, now?: Date): string => formatDate(v.format, v.lang, v.calc, now);

/**
 * The variables the answer sends, in the received order: dates get today's
 * text, check boxes their state (and their `default` as the value when
 * ticked), the other fields their form value, else their default. A menu's
 * check box is held by the page only: the back end does not read it.
 */
export function completeVariables(variables: readonly FillInVariable[], values: FormValues, now?: Date): FillInVariable[] {
  return variables.map((v) => {
    if (v.varType === "date") return { ...v, value: dateText(v, now) };
    if (!isInputField(v)) return { ...v };
    const value = values[formKey(v)];
    if (v.varType === "check") {
      const ticked = value === true;
      return { ...v, isCheck: ticked, value: ticked ? (v.default ?? "") : "" };
    }
    return { ...v, value: value !== undefined ? String(value) : v.default };
  });
}
