// A name, abbreviation or clipboard text shown in a list. It is isolated from
// the row around it (`unicode-bidi: isolate`), so right-to-left text in it
// cannot reorder its neighbours, and its bidirectional embedding, override
// and isolate controls show as visible marks: "\u202Egpj.exe" cannot pass for
// "exe.jpg".

const BIDI_CONTROLS = /[\u202A-\u202E\u2066-\u2069]/g;
const NAMES: Record<string, string> = {
  "\u202A": "LRE",
  "\u202B": "RLE",
  "\u202C": "PDF",
  "\u202D": "LRO",
  "\u202E": "RLO",
  "\u2066": "LRI",
  "\u2067": "RLI",
  "\u2068": "FSI",
  "\u2069": "PDI",
};

/** The text with every bidirectional control replaced by a visible mark such as "‹RLO›". */
export function visibleBidiControls(text: string): string {
  return text.replace(BIDI_CONTROLS, (c) => `\u2039${NAMES[c]}\u203A`);
}

export function Isolated({ text }: { text: string }) {
  return <bdi style={{ unicodeBidi: "isolate" }}>{visibleBidiControls(text)}</bdi>;
}
