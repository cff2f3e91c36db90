// Keys typed before a click that moved the focus, but delivered after it, go
// to the field they were typed into.
//
// WebKitGTK hands the page one key event at a time, each once the page has
// answered the one before, while pointer events travel on a queue of their
// own. When the page is busy, a click made right after the last key can reach
// it before the keys still queued, and those keys would then be typed into the
// field the click focused: the user's text written into the wrong record.
// Every event carries the time the user made it (the display server's time),
// so a key older than the click is known as typed before it: it is typed into
// the field that had the focus before the click, and the focus goes back to
// the clicked field with its caret where the click left it.
//
// Printable characters, Backspace, Delete and Enter are carried over (as the
// editing commands a field takes from typing); any other late key would act
// on a field the user has left, and is dropped.

type Field = HTMLInputElement | HTMLTextAreaElement | HTMLElement;

interface Caret {
  field: Field;
  /**
   * The caret or selection, in characters from the field's start: an editor
   * may draw its text anew after each change, so no node is kept.
   */
  start?: number | null;
  end?: number | null;
}

interface Click {
  time: number;
  /** The field that had the focus when the pointer went down. */
  left: Caret;
}

let lastClick: Click | null = null;

function editableField(element: Element | null): Field | null {
  if (element instanceof HTMLInputElement || element instanceof HTMLTextAreaElement) return element;
  if (element instanceof HTMLElement && element.isContentEditable) return element;
  return null;
}

function caretOf(field: Field): Caret {
  if (field instanceof HTMLInputElement || field instanceof HTMLTextAreaElement) {
    try {
      return { field, start: field.selectionStart, end: field.selectionEnd };
    } catch {
      return { field }; // an input type without a caret
    }
  }
  const selection = document.getSelection();
  const range = selection && selection.rangeCount > 0 ? selection.getRangeAt(0) : undefined;
  if (!range || !field.contains(range.startContainer) || !field.contains(range.endContainer)) return { field };
  const before = (node: Node, offset: number) => {
    const head = document.createRange();
    head.setStart(field, 0);
    head.setEnd(node, offset);
    return head.toString().length;
  };
  return { field, start: before(range.startContainer, range.startOffset), end: before(range.endContainer, range.endOffset) };
}

/** The text position `chars` characters into an editable element. */
function pointAt(field: HTMLElement, chars: number): [Node, number] {
  const walker = document.createTreeWalker(field, NodeFilter.SHOW_TEXT);
  let left = chars;
  let last: Text | null = null;
  for (let node = walker.nextNode() as Text | null; node; node = walker.nextNode() as Text | null) {
    if (left <= node.length) return [node, left];
    left -= node.length;
    last = node;
  }
  return last ? [last, last.length] : [field, field.childNodes.length];
}

function focusAt(caret: Caret): void {
  const { field } = caret;
  field.focus({ preventScroll: true });
  if ((field instanceof HTMLInputElement || field instanceof HTMLTextAreaElement) && caret.start != null && caret.end != null) {
    try {
      field.setSelectionRange(caret.start, caret.end);
    } catch {
      // An input type without a caret.
    }
  } else if (caret.start != null && caret.end != null) {
    const range = document.createRange();
    range.setStart(...pointAt(field, caret.start));
    range.setEnd(...pointAt(field, caret.end));
    const selection = document.getSelection();
    selection?.removeAllRanges();
    selection?.addRange(range);
  }
}

/** The editing command that does what a key does in a field, or null. */
export function commandFor(event: Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey" | "altKey">, multiline: boolean): [string, string?] | null {
  if (event.ctrlKey || event.metaKey || event.altKey) return null;
  if ([...event.key].length === 1) return ["insertText", event.key];
  if (event.key === "Backspace") return ["delete"];
  if (event.key === "Delete") return ["forwardDelete"];
  if (event.key === "Enter" && multiline) return ["insertParagraph"];
  return null;
}

function onPointerDown(event: PointerEvent): void {
  const field = editableField(document.activeElement);
  lastClick = field ? { time: event.timeStamp, left: caretOf(field) } : null;
}

function onKeyDown(event: KeyboardEvent): void {
  const click = lastClick;
  if (!click || !event.isTrusted || event.isComposing || event.timeStamp >= click.time) return;
  const { left } = click;
  const now = editableField(document.activeElement);
  if (!now || now === left.field || !left.field.isConnected) return;
  event.preventDefault();
  event.stopImmediatePropagation();
  const command = commandFor(event, !(left.field instanceof HTMLInputElement));
  if (!command) return;
  const clicked = caretOf(now);
  focusAt(left);
  document.execCommand(command[0], false, command[1]);
  // The next late key goes where this one left the caret.
  click.left = caretOf(left.field);
  focusAt(clicked);
}

/** Routes late keys for the page's lifetime; once per page. */
export function installLateKeyRouting(): void {
  window.addEventListener("pointerdown", onPointerDown, true);
  window.addEventListener("keydown", onKeyDown, true);
}
