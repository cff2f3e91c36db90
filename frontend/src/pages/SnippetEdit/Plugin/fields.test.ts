import { describe, expect, it } from "vitest";
import {
  canDeleteOption,
  deleteOption,
  extractFillInNameTypeMap,
  keyPressText,
  markDefault,
  menuChoice,
  menuRows,
  nameConflict,
  readMarker,
  splitKeyText,
  typeOption,
  type OptionRow,
} from "./fields";
import { checkPreview } from "./FillIn/Check";
import { groupByType } from "./FillIn/Manager";
import { getHighlightAbbr } from "../../../utils/markers";

const rows = (...spec: string[]): OptionRow[] => spec.map((s) => ({ text: s.replace(/\*$/, ""), isDefault: s.endsWith("*") }));
const show = (r: OptionRow[]) => r.map((x) => x.text + (x.isDefault ? "*" : ""));

describe("the name-type map", () => {
  it("maps each fill name to its first type word", () => {
    const map = extractFillInNameTypeMap("%filltext&name=a% %fillarea&name=a% %fillmenu&name=b&opt=x% %date&name=d% %c%");
    expect([...map]).toEqual([["a", "filltext"], ["b", "fillmenu"]]);
    expect(nameConflict(map, "a", "fillarea")).toBe("filltext");
    expect(nameConflict(map, "a", "filltext")).toBeNull();
    expect(nameConflict(map, "new", "fillarea")).toBeNull();
  });
});

describe("reading a marker", () => {
  it("takes values as written, keeping repeated names in order", () => {
    const read = readMarker("%fillmenu&name=式&default=a=b&opt=a=b&opt=日本\n語&isCheck=1%");
    expect(read.first).toMatchObject({ name: "式", default: "a=b", isCheck: "1" });
    expect(read.all.opt).toEqual(["a=b", "日本\n語"]);
    expect(readMarker("%clavier&key=ArrowUp&modifier=Ctrl&modifier=Shift%").all.modifier).toEqual(["Ctrl", "Shift"]);
  });
});

describe("menu option rows", () => {
  it.each([
    ["typing into the last row appends one", () => typeOption(rows("A*", ""), 1, "B"), ["A*", "B", ""]],
    ["typing blanks into the last row appends none", () => typeOption(rows("A*", ""), 1, "  "), ["A*", "  "]],
    ["marking a row unmarks the others", () => markDefault(rows("A*", "B", ""), 1), ["A", "B*", ""]],
    ["a blank row cannot be marked", () => markDefault(rows("A*", ""), 1), ["A*", ""]],
    ["deleting the default marks the first filled row", () => deleteOption(rows("", "A*", "B"), 1), ["", "B*"]],
    ["deleting keeps one row", () => deleteOption(rows("A*"), 0), ["*"]],
    ["one default at most stays", () => deleteOption(rows("A*", "B*", "C"), 2), ["A*", "B"]],
    ["an existing menu shows its options and an empty row", () => menuRows(["l", "c"], "c"), ["l", "c*", ""]],
    ["a menu without options shows one empty default row", () => menuRows([], ""), ["*"]],
  ])("%s", (_, act, expected) => {
    expect(show(act())).toEqual(expected);
  });

  it("shows delete on filled rows only, with two rows or more", () => {
    expect([0, 1].map((i) => canDeleteOption(rows("A", ""), i))).toEqual([true, false]);
    expect(canDeleteOption(rows("A"), 0)).toBe(false);
  });

  it("writes the filled options in order, with the marked default or the first", () => {
    expect(menuChoice(rows("left*", " ", "center", "right", ""))).toEqual({ options: ["left", "center", "right"], default: "left" });
    expect(menuChoice(rows("a", "b"))).toEqual({ options: ["a", "b"], default: "a" });
    expect(menuChoice(rows("", " "))).toBeNull();
  });
});

describe("key presses", () => {
  const press = (key: string, mods: Partial<Record<"ctrlKey" | "altKey" | "shiftKey" | "metaKey", boolean>> = {}) =>
    keyPressText({ key, ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, ...mods });
  it.each([
    [press("Tab"), "Tab"],
    [press("ArrowUp", { ctrlKey: true, shiftKey: true }), "Ctrl + Shift + ArrowUp"],
    [press("a", { metaKey: true, altKey: true }), "Alt + Cmd + a"],
    [press("Control", { ctrlKey: true }), "Ctrl"],
    [press("F5"), "F5"],
  ])("%j", (shown, expected) => {
    expect(shown).toBe(expected);
  });

  it("splits the text back into key and modifiers", () => {
    expect(splitKeyText("Ctrl + Shift + ArrowUp")).toEqual({ key: "ArrowUp", modifiers: ["Ctrl", "Shift"] });
    expect(splitKeyText("Ctrl + +")).toEqual({ key: "+", modifiers: ["Ctrl"] });
    expect(splitKeyText("")).toBeNull();
  });
});

describe("the field list and the check preview", () => {
  it("groups fields by type in order of first appearance", () => {
    const groups = groupByType(getHighlightAbbr("%c% %filltext&name=a%\n%c% %date&format=L%"));
    expect(groups.map(([type, list]) => [type, list.length])).toEqual([["c", 2], ["filltext", 1], ["date", 1]]);
  });

  it.each([
    ["agree", "Yes", true, "Yes"],
    ["agree", "Yes", false, "Yes"],
    ["agree", "", true, "[agree]"],
  ])("previews %s / %j / %s as %j", (name, value, checked, shown) => {
    expect(checkPreview(name, value, checked)).toBe(shown);
  });
});
