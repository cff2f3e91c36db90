import { describe, expect, it } from "vitest";
import fixture from "../../test/fixtures/markers.json";
import {
  findMarkers,
  getEditorHighlightAbbr,
  getHighlightAbbr,
  MarkerValueError,
  markerVariable,
  parseMarker,
  replaceEditorHighlightAbbr,
  simplifyFillInContent,
  writeAreaMarker,
  writeCheckMarker,
  writeDateMarker,
  writeKeyMarker,
  writeMenuMarker,
  writeNoteMarker,
  writeTextMarker,
  type MarkerVariable,
} from "./markers";

const writers: Record<string, (fields: never) => string> = {
  text: writeTextMarker,
  note: writeNoteMarker,
  area: writeAreaMarker,
  check: writeCheckMarker,
  menu: writeMenuMarker,
  date: writeDateMarker,
  key: writeKeyMarker,
};

const unset: Omit<MarkerVariable, "varType" | "name"> = {
  default: null,
  width: null,
  rows: null,
  isCheck: null,
  options: null,
  info: null,
  format: null,
  lang: null,
  calc: null,
  key: null,
  modifiers: null,
};

describe("writers and reader", () => {
  // The same file drives the back end's parser test.
  it.each(fixture.markers.map((m) => [m.marker, m] as const))("%j is written and read back", (_, m) => {
    expect(writers[m.kind](m.fields as never)).toBe(m.marker);
    const parsed = parseMarker(m.marker);
    expect(parsed).not.toBeNull();
    expect(markerVariable(parsed!)).toEqual({ ...unset, ...m.read });
  });

  it("writes the attributes in their fixed order and leaves unset ones out", () => {
    expect(writeTextMarker({ name: "port", default: "", width: null })).toBe("%filltext&name=port%");
    expect(writeMenuMarker({ name: "m", options: ["a"], optional: false, info: "" })).toBe("%fillmenu&name=m&opt=a%");
    expect(writeDateMarker({ format: "L", lang: "", calc: 0 })).toBe("%date&format=L%");
    expect(writeDateMarker({ format: "L", calc: 1 })).toBe("%date&format=L&calc=1%");
  });

  it.each([
    ["name", () => writeTextMarker({ name: "R&D" }), "&"],
    ["default", () => writeNoteMarker({ name: "n", default: "50% off" }), "%"],
    ["opt", () => writeMenuMarker({ name: "m", options: ["ok", "Q&A"] }), "&"],
    ["info", () => writeMenuMarker({ name: "m", options: ["a"], info: "100%" }), "%"],
    ["format", () => writeDateMarker({ format: "D%" }), "%"],
    ["key", () => writeKeyMarker({ key: "%" }), "%"],
    ["modifier", () => writeKeyMarker({ key: "a", modifiers: ["Ctrl&"] }), "&"],
  ])("refuses a %s holding the character that would break the marker", (attribute, write, character) => {
    let error: unknown;
    try {
      write();
    } catch (e) {
      error = e;
    }
    expect(error).toBeInstanceOf(MarkerValueError);
    expect(error).toMatchObject({ attribute, character });
    expect(String((error as Error).message)).toContain(`"${character}"`);
  });

  it("reads as the engine: first pair wins, lists repeat, pairs without = are ignored", () => {
    const m = parseMarker("%fillmenu&name=a&name=b&junk&opt=1&opt=2&isCheck=yes&width=+12&rows=-1%")!;
    expect(markerVariable(m)).toEqual({
      ...unset,
      varType: "menu",
      name: "a",
      options: ["1", "2"],
      isCheck: false,
      width: 12,
    });
    expect(markerVariable(parseMarker("%filltext&width=4294967296&calc=+7%")!, 9)).toMatchObject({
      name: "var_9",
      width: null,
      calc: 7,
      options: null,
    });
    // Lists belong to their own kinds only.
    expect(markerVariable(parseMarker("%filltext&opt=a&modifier=b%")!)).toMatchObject({ options: null, modifiers: null });
    for (const notOne of ["%filltext&%", "%fill%", "%c", "x%c%", "%cx%"]) expect(parseMarker(notOne)).toBeNull();
  });

  it("finds markers at code point positions", () => {
    const content = "😀 %filltext&name=a% é\r\n%cv%%c%";
    expect(findMarkers(content).map((f) => [f.marker.type, f.start, f.end])).toEqual([
      ["filltext", 2, 19],
      ["cv", 23, 27],
      ["c", 27, 30],
    ]);
  });
});

describe("display form", () => {
  it("shows markers as placeholders and keeps their positions", () => {
    const content = "Hi %filltext&name=who&default=A%, %date&format=L% %c%\nnext %clavier&key=Tab% 50% off";
    const { content: shown, occurrences } = getEditorHighlightAbbr(content);
    expect(shown).toBe("Hi {{who}}, {{date}} {{c}}\nnext {{clavier}} 50% off");
    expect(occurrences.map((o) => [o.id, o.type, o.row, o.index, o.length, o.editor.index])).toEqual([
      ["0-3", "filltext", 0, 3, 29, 3],
      ["0-34", "date", 0, 34, 15, 12],
      ["0-50", "c", 0, 50, 3, 21],
      ["1-5", "clavier", 1, 5, 17, 5],
    ]);
    expect(occurrences[0].key).toEqual([1, 4, 1, 33]);
    expect(occurrences[1].editor).toMatchObject({ abbr: "{{date}}", key: [1, 13, 1, 21] });
    expect(getHighlightAbbr(content)).toEqual(occurrences);
    // The wider pattern: case-insensitive, any text after the word up to the next "%".
    expect(getEditorHighlightAbbr("a %CAT is here% b").content).toBe("a {{CAT is here}} b");
  });

  it("writes each placeholder back as its own marker, with edits around them", () => {
    const content = "%clavier&key=Backspace% %clavier&key=Enter%\n%date&format=L% and %date&format=LL%";
    const { content: shown, occurrences } = getEditorHighlightAbbr(content);
    expect(replaceEditorHighlightAbbr(shown, occurrences)).toBe(content);
    // Text typed before the placeholders moves them; each keeps its marker.
    const edited = shown.replace("{{clavier}} {{clavier}}", "x {{clavier}} {{clavier}}").replace("and", "or");
    expect(replaceEditorHighlightAbbr(edited, occurrences)).toBe(
      "x %clavier&key=Backspace% %clavier&key=Enter%\n%date&format=L% or %date&format=LL%",
    );
  });

  it("turns a pasted placeholder of a known label into a copy and leaves other braces alone", () => {
    const content = "Dear %filltext&name=who&default=Ann%,";
    const { content: shown, occurrences } = getEditorHighlightAbbr(content);
    expect(replaceEditorHighlightAbbr(`${shown} bye {{who}} {{clipboard}}`, occurrences)).toBe(
      `${content} bye %filltext&name=who&default=Ann% {{clipboard}}`,
    );
    // A deleted placeholder takes its marker with it.
    expect(replaceEditorHighlightAbbr("Dear ,", occurrences)).toBe("Dear ,");
  });
});

describe("simplified form", () => {
  it.each([
    ["Hi %filltext&name=who&default=Ann%, %date&format=YYYY-MM-DD%", "Hi {{who}}, {{date}}"],
    ["%fillcheck&name=ok&isCheck=1% %fillmenu&name=m&opt=a% %fillarea&name=b% %fillnote&name=n%", "{{ok}} {{m}} {{b}} {{n}}"],
    ["【%cv%】 here%c%", "【{{clipboard}}】 here{{cursor}}"],
    ["%clavier&key=Tab&modifier=Shift% %s:sig%", "{{key:Tab}} {{snippet:sig}}"],
    // A field without a name, and text that is no marker, stay as they are.
    ["%filltext&default=x% 50% %date%", "%filltext&default=x% 50% {{date}}"],
  ])("%j previews as %j", (content, shown) => {
    expect(simplifyFillInContent(content)).toBe(shown);
  });
});
