// Abbreviations are typed on a keyboard by the expansion engine's listener,
// which sees printable ASCII only: code points 32 to 126, spaces included.

const PRINTABLE = /^[\x20-\x7e]*$/;

export const isPrintableAscii = (text: string) => PRINTABLE.test(text);

/** The text with every character outside printable ASCII removed; not trimmed. */
export const keepPrintableAscii = (text: string) => text.replace(/[^\x20-\x7e]/g, "");
