// Ids of new clipboard items: 21 characters of the URL-safe alphabet, each
// from one byte of the cryptographic random source (the low six bits pick
// one of the 64 characters, so every character is equally likely).

const ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
export const ITEM_ID_LENGTH = 21;

export function newItemId(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(ITEM_ID_LENGTH));
  let id = "";
  for (const byte of bytes) id += ALPHABET[byte & 63];
  return id;
}
