// Plain text of a rich file's HTML, for turning a rich file into a plain one.
//
// The HTML is parsed into a document of its own with DOMParser: such a
// document loads no image and runs no script or event handler, so stored
// HTML cannot act while it is read (an element of the live page given the
// same text through innerHTML would fetch its images and run their onerror).

const BLOCKS = "p, div, h1, h2, h3, h4, h5, h6, li, tr";

/** Line breaks become newlines, blocks end with one; runs of 3+ newlines become two; trimmed. */
export function extractTextFromHtml(html: string): string {
  const doc = new DOMParser().parseFromString(`<body>${html}</body>`, "text/html");
  const body = doc.body;
  for (const br of [...body.querySelectorAll("br")]) br.replaceWith(doc.createTextNode("\n"));
  for (const block of [...body.querySelectorAll(BLOCKS)]) block.append(doc.createTextNode("\n"));
  return (body.textContent ?? "").replace(/\n{3,}/g, "\n\n").trim();
}
