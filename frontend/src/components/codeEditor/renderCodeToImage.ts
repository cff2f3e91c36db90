// A file's text drawn as a picture of highlighted code: 16 px monospace on a
// dark background, 40 px of padding, 24 px per line, coloured by the code
// editor's own tokenizer. The caller passes the tokenizer so that this
// module does not load the editor itself.

export const CODE_FONT = '16px "SF Mono", Monaco, "Cascadia Code", "Roboto Mono", Consolas, "Courier New", monospace';
const PADDING = 40;
const LINE_HEIGHT = 24; // 16 px × 1.5
const MIN_SIZE = 400;
const MAX_WIDTH = 2400;

/** One token as the editor's tokenizer reports it: where it starts and its scope ("keyword.js"). */
export interface Token {
  offset: number;
  type: string;
}
export type Tokenize = (text: string, language: string) => Token[][];

export type Palette = Record<string, string>;

export const DARK_COLORS: Palette = {
  comment: "#6a9955", string: "#ce9178", keyword: "#569cd6", number: "#b5cea8", function: "#dcdcaa",
  variable: "#9cdcfe", type: "#4ec9b0", operator: "#d4d4d4", delimiter: "#d4d4d4", identifier: "#d4d4d4",
  default: "#d4d4d4", namespace: "#4ec9b0", class: "#4ec9b0", property: "#9cdcfe", parameter: "#9cdcfe",
  constant: "#569cd6", regexp: "#d16969", tag: "#569cd6", attribute: "#92c5f7",
};

export const LIGHT_COLORS: Palette = {
  comment: "#008000", string: "#a31515", keyword: "#0000ff", number: "#098658", function: "#795e26",
  variable: "#001080", type: "#267f99", operator: "#000000", delimiter: "#000000", identifier: "#000000",
  default: "#000000", namespace: "#267f99", class: "#267f99", property: "#001080", parameter: "#001080",
  constant: "#0000ff", regexp: "#811f3f", tag: "#0000ff", attribute: "#0451a5",
};

const KEYWORDS = new Set(["class", "def", "function", "if", "else", "for", "while", "return", "import", "from", "const", "let", "var"]);

/** The colour class of a token: the first part of the last word of its scope, or a guess from its text. */
export function tokenKind(scope: string, text: string): string {
  if (scope) {
    const last = scope.trim().split(/\s+/).at(-1) ?? "";
    return last.split(".")[0] || "default";
  }
  if (text.startsWith("//") || text.startsWith("/*")) return "comment";
  if (/^["'`]/.test(text)) return "string";
  if (/^[0-9]/.test(text)) return "number";
  if (KEYWORDS.has(text.trim())) return "keyword";
  return "default";
}

/** Canvas size in CSS pixels: widest line plus padding in [400, 2400]; lines × 24 + 80, at least 400. */
export function codeImageSize(widestLine: number, lineCount: number): { width: number; height: number } {
  return {
    width: Math.min(MAX_WIDTH, Math.max(MIN_SIZE, Math.ceil(widestLine + 2 * PADDING))),
    height: Math.max(MIN_SIZE, lineCount * LINE_HEIGHT + 2 * PADDING),
  };
}

export interface CodeImage {
  /** A PNG data address. */
  dataUrl: string;
  width: number;
  height: number;
}

export function renderCodeToImage(
  text: string,
  language: string,
  tokenize: Tokenize,
  options: { theme?: "dark" | "light"; pixelRatio?: number; document?: Document } = {},
): CodeImage {
  const doc = options.document ?? document;
  const colors = options.theme === "light" ? LIGHT_COLORS : DARK_COLORS;
  const ratio = options.pixelRatio || window.devicePixelRatio || 2;
  const lines = text.split("\n");
  const tokens = tokenize(text, language);

  const canvas = doc.createElement("canvas");
  const ctx = canvas.getContext("2d");
  if (!ctx) throw new Error("No 2-D canvas");
  ctx.font = CODE_FONT;
  const widest = Math.max(0, ...lines.map((line) => ctx.measureText(line).width));
  const { width, height } = codeImageSize(widest, lines.length);

  canvas.width = width * ratio;
  canvas.height = height * ratio;
  ctx.scale(ratio, ratio);
  ctx.fillStyle = "#171717";
  ctx.fillRect(0, 0, width, height);
  ctx.font = CODE_FONT;
  ctx.textBaseline = "top";

  lines.forEach((line, row) => {
    if (!line.trim()) return;
    const y = PADDING + row * LINE_HEIGHT;
    // One token per start position, in order.
    const byOffset = new Map<number, Token>();
    for (const token of tokens[row] ?? []) byOffset.set(token.offset, token);
    const lineTokens = [...byOffset.values()].sort((a, b) => a.offset - b.offset);
    if (lineTokens.length === 0) {
      ctx.fillStyle = colors.default;
      ctx.fillText(line, PADDING, y);
      return;
    }
    let x = PADDING;
    if (lineTokens[0].offset > 0) {
      const lead = line.slice(0, lineTokens[0].offset);
      ctx.fillStyle = colors.default;
      ctx.fillText(lead, x, y);
      x += ctx.measureText(lead).width;
    }
    lineTokens.forEach((token, i) => {
      const piece = line.slice(token.offset, lineTokens[i + 1]?.offset ?? line.length);
      ctx.fillStyle = colors[tokenKind(token.type, piece)] ?? colors.default;
      ctx.fillText(piece, x, y);
      x += ctx.measureText(piece).width;
    });
  });
  return { dataUrl: canvas.toDataURL("image/png"), width, height };
}

/** The base64 part of the PNG drawn once more on a canvas of the picture's own (device-pixel) size. */
export async function pngBase64ForSaving(image: CodeImage, doc: Document = document): Promise<string> {
  const img = new Image();
  img.src = image.dataUrl;
  await img.decode();
  const canvas = doc.createElement("canvas");
  canvas.width = img.naturalWidth;
  canvas.height = img.naturalHeight;
  canvas.getContext("2d")?.drawImage(img, 0, 0);
  return canvas.toDataURL("image/png").replace(/^data:image\/png;base64,/, "");
}
