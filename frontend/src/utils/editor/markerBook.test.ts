import { describe, expect, it } from "vitest";
import { MarkerBook } from "./markerBook";

// What the editor shows after `edit`, written back through the book.
function roundTrip(content: string, edit: (shown: string) => string): string {
  const book = new MarkerBook();
  return book.toContent(edit(book.load(content)));
}

describe("the marker book", () => {
  it.each([
    ["three cursors", "a%c%b%c%c%c%", "a{{c}}b{{c}}c{{c}}"],
    ["two key presses", "%clavier&key=Backspace% %clavier&key=Enter%", "{{clavier}} {{clavier}}"],
    ["two dates of one label", "%date&format=YYYY&lang=en% and %date&format=HH:mm%", "{{date}} and {{date}}"],
  ])("keeps %s as written when typing elsewhere, also on their line", (_, content, shown) => {
    const book = new MarkerBook();
    expect(book.load(content)).toBe(shown);
    expect(book.toContent(`typed ${shown} more`)).toBe(`typed ${content} more`);
    expect(book.toContent(`typed ${shown} more\nnew line`)).toBe(`typed ${content} more\nnew line`);
  });

  it("counts positions in UTF-16 units, so an emoji before a marker does not misplace it", () => {
    const book = new MarkerBook();
    const shown = book.load("😀 %filltext&name=a% %filltext&name=b%");
    expect(shown).toBe("😀 {{a}} {{b}}");
    const [a, b] = book.occurrences();
    expect(a.editor.key).toEqual([1, 4, 1, 9]);
    expect(book.occurrenceAt(1, 4)).toBe(a);
    expect(book.occurrenceAt(1, 10)).toBe(b);
    expect(book.occurrenceAt(1, 2)).toBeUndefined();
  });

  it("makes a pasted placeholder of a named field a copy of its marker", () => {
    const marker = "%filltext&name=port&default=3000%";
    expect(roundTrip(`p=${marker}`, (s) => `${s}\nagain {{port}}`)).toBe(`p=${marker}\nagain ${marker}`);
  });

  it("remembers a deleted field's marker for a placeholder typed later", () => {
    const book = new MarkerBook();
    book.load("%fillmenu&name=x&opt=a&opt=b%");
    expect(book.toContent("")).toBe("");
    expect(book.toContent("{{x}}")).toBe("%fillmenu&name=x&opt=a&opt=b%");
  });

  it("turns a typed {{date}} into a copy of an unnamed date marker, and leaves other braces alone", () => {
    const date = "%date&format=YYYY-MM-DD&lang=en%";
    expect(roundTrip(date, (s) => `${s} {{date}} {{name}} {{}}`)).toBe(`${date} ${date} {{name}} {{}}`);
  });

  it("gives an inserted text's placeholders their new markers, not older ones of the same label", () => {
    const book = new MarkerBook();
    const old = "%filltext&name=who&default=Ann%";
    const added = "%filltext&name=who&default=Bob%";
    const shown = book.load(old);
    expect(book.learn(`hi ${added}`)).toBe("hi {{who}}");
    expect(book.toContent(`${shown} hi {{who}}`)).toBe(`${old} hi ${added}`);
  });

  it("keeps a marker holding = and CJK text, and shows one the display pattern cannot find on a line as text", () => {
    const odd = "%filltext&name=式&default=a=b 日本%";
    expect(roundTrip(odd, (s) => `x ${s}`)).toBe(`x ${odd}`);
    const area = "%fillarea&name=n&default=line1\nline2%";
    expect(new MarkerBook().load(area)).toBe(area);
    expect(roundTrip(area, (s) => s + "!")).toBe(area + "!");
  });
});
